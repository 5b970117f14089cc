/*
 * Keeps the figure library as one table per group and works out the file names from them. A
 * figure's place in its table gives its number n, counted from 1, and from that its id (firstId +
 * n - 1) and the number in its file names, so inserting or reordering entries shifts ids and
 * changes the names looked for. The path functions take a group and an n without checking it: n
 * must lie from 1 to the group's count. The tables are constants, so pointers to them stay valid
 * and nobody frees them.
 */
#include "app/whiteboard/SegCatalogue.h"

#include <iterator>

namespace {

// Thirteen figures, ids 40000 to 40012; the last one's picture has a stem of its own, see
// ImageFileName.
const SegFigure kSolids[] = {
    {"QiuTi", "球体"},         {"BanQiuTi", "半球体"},     {"YuanZhuTi", "圆柱体"},
    {"YuanZhuiTi", "圆锥体"},   {"YuanTai", "圆台"},        {"ChangFangTi", "长方体"},
    {"ZhengFangTi", "正方体"},  {"SanLengZhu", "三棱柱"},   {"SiLengTai", "四棱台"},
    {"SiLengZhu", "四棱柱"},    {"SanLengZhui", "三棱锥"},  {"SiLengZhui", "四棱锥"},
    {"LiTiTuXing", "立体图形"},
};

// The pictures of the function group continue this table's numbering: its 21 entries are the 21
// added in ImageFileName, so a new entry here would share number 22 with the first function.
const SegFigure kPlane[] = {
    {"ZhiJiaoZuoBiaoXi", "直角坐标系"}, {"Dian", "点"},
    {"ZhiXian", "直线"},                {"Yuan", "圆"},
    {"TuoYuan", "椭圆"},                {"Jiao", "角"},
    {"SanJiaoXing", "三角形"},          {"DengYaoSanJiaoXing", "等腰三角形"},
    {"DengBianSanJiaoXing", "等边三角形"}, {"ZhiJiaoSanJiaoXing", "直角三角形"},
    {"PingXingSiBianXing", "平行四边形"}, {"LingXing", "菱形"},
    {"JuXing", "矩形"},                 {"ZhengFangXing", "正方形"},
    {"TiXing1", "梯形1"},               {"TiXing2", "梯形2"},
    {"WuBianXing", "五边形"},           {"LiuBianXing", "六边形"},
    {"BaBianXing", "八边形"},           {"PaoWuXian", "抛物线"},
    {"ZuoBiaoZhou", "坐标轴"},
};

const SegFigure kFunctions[] = {
    {"DuiShuHanShu1", "对数函数1"},        {"DuiShuHanShu2", "对数函数2"},
    {"YiYuanErCiHanShu1", "一元二次函数1"}, {"YiYuanErCiHanShu2", "一元二次函数2"},
    {"YiYuanErCiHanShu3", "一元二次函数3"}, {"YiYuanErCiHanShu4", "一元二次函数4"},
    {"ShuangQuXianHanShu01", "双曲线函数1"}, {"ShuangQuXianHanShu02", "双曲线函数2"},
    {"FanHanShu1", "反函数1"},             {"FanHanShu2", "反函数2"},
    {"TuoYuanHanShu1", "椭圆函数1"},       {"TuoYuanHanShu2", "椭圆函数2"},
    {"YuQieHanShu", "余切函数"},           {"YuXianHanShu", "余弦函数"},
    {"ZhengQieHanShu", "正切函数"},        {"ZhengXianHanShu", "正弦函数"},
    {"ZhiShuHanShu1", "指数函数1"},        {"ZhiShuHanShu2", "指数函数2"},
};

const SegFigure kOptics[] = {
    {"TaiYang", "太阳"},          {"AoTouJing1", "凹透镜1"},
    {"TuTouJing1", "凸透镜1"},    {"AoTouJing2", "凹透镜2"},
    {"TuTouJing2", "凸透镜2"},    {"AoMianJing1", "凹面镜1"},
    {"TuMianJing1", "凸面镜1"},   {"ShengBo", "声波"},
    {"ShiXian", "实线"},          {"BanXuBanShiXian", "半虚半实线"},
    {"BanXuBanShiZheXian", "半虚半实折线"}, {"BanShiBanXuZheXian", "半实半虚折线"},
    {"TuTouJing01", "凸透镜3"},   {"TuTouJing02", "凸透镜4"},
    {"AoMianJing", "凹面镜2"},    {"TuMianJing", "凸面镜2"},
    {"LaZhu", "蜡烛"},            {"XuXian", "虚线"},
};

// MuKuai stands twice, as numbers 3 and 18; the number keeps WL_LX_03_MuKuai and WL_LX_18_MuKuai
// apart, so a stem alone doesn't identify a figure.
const SegFigure kMechanics[] = {
    {"TanHuang1", "弹簧1"},    {"TanHuang2", "弹簧2"},      {"MuKuai", "木块"},
    {"XiaoQiu", "小球"},       {"TanHuangCheng", "弹簧秤"}, {"ZhongWu", "重物"},
    {"XiaoChe", "小车"},       {"XiePo", "斜坡"},           {"ZhiChi", "直尺"},
    {"DingHuaLun", "定滑轮"},  {"DongHuaLun", "动滑轮"},    {"TianPing", "天平"},
    {"FaMa", "砝码"},          {"Dimian01", "镜面1"},       {"Dimian02", "镜面2"},
    {"Dimian03", "镜面3"},     {"Dimian04", "镜面4"},       {"MuKuai", "木块2"},
    {"ShouLiTu01", "受力图1"}, {"ShouLiTu02", "受力图2"},
};

// DianYuan is entry 5 and entry 25, with the same display name too, so only the number or the id
// (20004 or 20024) tells them apart.
const SegFigure kElectricity[] = {
    {"DianZu", "电阻"},         {"HuaDongBianZuQi", "滑动变阻器"}, {"BaoXianSi", "保险丝"},
    {"DianDeng", "点灯"},       {"DianYuan", "电源"},             {"DianRong", "电容"},
    {"KaiGuan1", "开关1"},      {"KaiGuan2", "开关2"},            {"AnPeiBiao", "安培表"},
    {"HaoAnBiao", "毫安表"},    {"WeiAnBiao", "微安表"},          {"FuTeBiao", "伏特表"},
    {"DianDongJi", "电动机"},   {"BiaoPan", "表盘"},              {"DianCiChang1", "电磁场1"},
    {"DianCiChang2", "电磁场2"}, {"DianCiChang3", "电磁场3"},      {"DianCiChang4", "电磁场4"},
    {"DianCiChang5", "电磁场5"}, {"DianCiChang6", "电磁场6"},      {"DianCiQuan1", "电磁圈1"},
    {"DianCiQuan2", "电磁圈2"}, {"DianCiQuan3", "电磁圈3"},       {"DianCiQuan4", "电磁圈4"},
    {"DianYuan", "电源"},       {"ErJiGuan", "二极管"},
};

// TieJiaTai is entry 31 and entry 41. Stems go into the file names as written, case included.
const SegFigure kApparatus[] = {
    {"ShiGuan", "试管"},           {"ShaoBei", "烧杯"},
    {"ZhuiXingPing", "锥形瓶"},    {"JiQiPing", "集气瓶"},
    {"ShuiCao", "水槽"},           {"YuanDiShaoPing", "圆底烧瓶"},
    {"PingdiShaoPing", "平底烧瓶"}, {"ZhengLiuShaoPing", "蒸馏烧瓶"},
    {"RongLiangPing", "容量瓶"},   {"UXingGuan1", "U型管1"},
    {"UXingGuan2", "U型管2"},      {"UXingGuan3", "U型管3"},
    {"ChangJingLouDou", "长颈漏斗"}, {"FenYeLouDou", "分液漏斗"},
    {"ZhuiXingLouDou", "锥形漏斗"}, {"JiuJingDeng", "酒精灯"},
    {"JiuJingPenDeng", "酒精喷灯"}, {"ZhengFaMin", "蒸发皿"},
    {"BiaoMianMin", "表面皿"},     {"RanShaoChi", "燃烧匙"},
    {"LiangTong", "量筒"},         {"QiPuFaShengQi", "启普发生器"},
    {"SuanShiDiDingGuan", "酸式滴定管"}, {"JianShiDiDingGuan", "碱式滴定管"},
    {"WenDuJi", "温度计"},         {"GanZaoGuan", "干燥管"},
    {"BoLiBang", "玻璃棒"},        {"XiGuan", "吸管"},
    {"ShiJiDiGuan", "试剂滴管"},   {"ShiJiPing", "试剂瓶"},
    {"TieJiaTai", "铁架台1"},      {"TieJia", "铁夹"},
    {"TieQuanJiShiMianWang", "铁圈及石棉网"}, {"ShiGuanJia", "试管夹"},
    {"JianZuiGuan", "尖嘴管"},     {"LianJieGuan", "连接管"},
    {"ZhiDaoGuan", "直导管"},      {"WanDaoGuan1", "弯导管1"},
    {"WanDaoGuan2", "弯导管2"},    {"PingSai", "瓶塞"},
    {"TieJiaTai", "铁架台2"},      {"LouDou", "漏斗"},
    {"DaoGuan1", "导管1"},         {"DaoGuan2", "导管2"},
    {"DaoGuan3", "导管3"},
};

// The stems carry two digits (Huan02), the pictures' names don't (huan2), so this group has its
// own rule in ImageFileName.
const SegFigure kRings[] = {
    {"Huan01", "环1"}, {"Huan02", "环2"}, {"Huan03", "环3"}, {"Huan04", "环4"},
    {"Huan05", "环5"}, {"Huan06", "环6"}, {"Huan07", "环7"}, {"Huan08", "环8"},
    {"Huan09", "环9"}, {"Huan10", "环10"}, {"Huan11", "环11"},
};

const SegFigure kGeography[] = {
    {"QiXuan01", "气旋1"}, {"QiXuan02", "气旋2"}, {"DiQiu01", "地球1"},
    {"DiQiu02", "地球2"},  {"DiQiu03", "地球3"},  {"DiQiu04", "地球4"},
};

// Takes the array by reference, so the length comes from its type; a pointer would not compile.
// Being constexpr, it also serves the static_assert.
template <size_t N>
constexpr int Count(const SegFigure (&)[N]) {
    return int(N);
}

// Catalogue order, which isn't id order: the function group starts at 80000 but stands third. Its
// directory and prefix differ (SX_CY and SX_HS), so its drawings lie in the plane group's folder
// under a prefix of their own.
const SegGroup kGroups[] = {
    {kSegMath, "SX_LTJH", "SX_LTJH", 40000, kSolids, Count(kSolids)},
    {kSegMath, "SX_CY", "SX_CY", 50000, kPlane, Count(kPlane)},
    {kSegMath, "SX_CY", "SX_HS", 80000, kFunctions, Count(kFunctions)},
    {kSegPhysics, "WL_GX", "WL_GX", 1, kOptics, Count(kOptics)},
    {kSegPhysics, "WL_LX", "WL_LX", 10000, kMechanics, Count(kMechanics)},
    {kSegPhysics, "WL_DCX", "WL_DCX", 20000, kElectricity, Count(kElectricity)},
    {kSegChemistry, "HX_YQJ", "HX_YQJ", 30000, kApparatus, Count(kApparatus)},
    {kSegChemistry, "HX_HZJXS", "HX_HZJXS", 70000, kRings, Count(kRings)},
    {kSegGeography, "DL", "DL", 60000, kGeography, Count(kGeography)},
};

// 13 + 21 + 18 + 18 + 20 + 26 + 45 + 11 + 6 = 178. A figure added to a table stops the build until
// kSegFigureCount follows.
static_assert(Count(kSolids) + Count(kPlane) + Count(kFunctions) + Count(kOptics) +
                      Count(kMechanics) + Count(kElectricity) + Count(kApparatus) +
                      Count(kRings) + Count(kGeography) ==
                  kSegFigureCount,
              "the catalogue holds 178 figures");

QString FileStem(const SegGroup& group, int n) {
    // Entry 5 of the electricity group becomes WL_DCX_05_DianYuan; the array counts from 0, hence
    // n - 1.
    return QString::fromLatin1(group.prefix) + QLatin1Char('_') + SegNumber(n) + QLatin1Char('_') +
           QString::fromLatin1(group.figures[n - 1].stem);
}

// The picture's file name; most are the DXF's with ".png".
QString ImageFileName(const SegGroup& group, int n) {
    // Single exceptions are tested by id. Those for 80006 and 80007 must stay ahead of the 80000
    // group rule, which would otherwise give them the table's stem.
    const int id = group.firstId + n - 1;
    const QString stem = QString::fromLatin1(group.figures[n - 1].stem);
    if (id == 50019) return QStringLiteral("SX_CY_20_PaoWuXian (1).png");
    if (id == 80006) return QStringLiteral("SX_CY_28_ShuangQuXian1.png");
    if (id == 80007) return QStringLiteral("SX_CY_29_ShuangQuXian2.png");
    // n 1 gives SX_CY_22_DuiShuHanShu1.png, n 18 gives SX_CY_39_ZhiShuHanShu2.png.
    if (group.firstId == 80000) return QStringLiteral("SX_CY_%1_%2.png").arg(n + 21).arg(stem);
    if (id == 40012) return QStringLiteral("SX_LTJH_13_LiangMianJiaJiao.png");
    // Differs from the table's stem only in the capital D, which counts because Qt resource paths
    // are case-sensitive.
    if (id == 30006) return QStringLiteral("HX_YQJ_07_PingDiShaoPing.png");
    if (group.firstId == 70000) {
        if (n == 1) return QStringLiteral("HX_HZJXS_01_huan1.png");
        // Both %1 are filled with n, without a leading zero: n 2 gives HX_HZJXS_2_huan2.png, while
        // n 1 above keeps its 01.
        return QStringLiteral("HX_HZJXS_%1_huan%1.png").arg(n);
    }
    return FileStem(group, n) + QStringLiteral(".png");
}

}  // namespace

const SegGroup* SegGroups() { return kGroups; }
int SegGroupCount() { return int(std::size(kGroups)); }

// Zero-padded to two digits: 7 gives 07, 45 stays 45.
QString SegNumber(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The first function's drawing is SX_CY/SX_HS_01_DuiShuHanShu1.dxf.
QString SegDxfRelativePath(const SegGroup& group, int n) {
    return QString::fromLatin1(group.directory) + QLatin1Char('/') + FileStem(group, n) +
           QStringLiteral(".dxf");
}

QString SegImageRelativePath(const SegGroup& group, int n) {
    return QString::fromLatin1(group.directory) + QLatin1Char('/') + ImageFileName(group, n);
}

QString SegImageResourcePrefix(const SegGroup& group) {
    return QStringLiteral("/seg_") + QString::fromLatin1(group.directory);
}

// The directory appears twice, in the prefix and in the relative path:
// :/seg_DL/images/seg/DL/DL_01_QiXuan01.png.
QString SegImageResourcePath(const SegGroup& group, int n) {
    return QLatin1Char(':') + SegImageResourcePrefix(group) + QStringLiteral("/images/seg/") +
           SegImageRelativePath(group, n);
}
