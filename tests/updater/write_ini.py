#!/usr/bin/env python3
"""Writes an update-information file the way a publishing tool built on
configparser would: "key = value" lines, GBK, CRLF line ends."""
import configparser
import sys

ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str  # keep the letter case of item names
ini["conf"] = {"ver": "2.1.0", "alyun_address": "更新包/lumora/"}
ini["qt_dll"] = {"libQt5Core.so.5": "r1", "platforms": "r1"}
ini["record_dll"] = {"libx264.so": "r7"}
ini["files"] = {"libQt5Core.so.5": "r2", "中文目录/说明.txt": "版本一", "system.ini": "a=b=c"}
ini["update_content"] = {
    "content": "修复录制卡顿&新增白板工具&优化上传",
    "versionInfo": "Lumora&2.1.0&Zentro",
    "force_update": "1",
}
with open(sys.argv[1], "w", encoding="gbk", newline="\r\n") as out:
    ini.write(out)
