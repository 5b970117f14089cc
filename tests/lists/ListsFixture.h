#pragma once

// Shared set-up of the recordings panel tests: a fresh video folder per test,
// files in it (empty stand-ins or MP4 files made once by ffmpeg), and a panel
// on that folder whose rows are added as the main window adds them.

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include "app/files/InfoListWidget.h"

class DeleteTipDialog;
class QAction;

class ListsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    QString Folder() const { return dir_->path(); }
    QString PathOf(const QString& name) const { return Folder() + QStringLiteral("/") + name + QStringLiteral(".mp4"); }
    // A small file name.mp4 in the folder; its path.
    QString Touch(const QString& name);
    // Rows for the names, added in order (so the last stands on top).
    void AddRows(const QStringList& names);
    // The row of that name, null without one.
    MyQListWidgetItem* Row(const QString& name) const;
    int RowIndex(const QString& name) const;
    // The context menu's entry of that text.
    QAction* MenuEntry(const char* text) const;
    // The panel's tip, null before the first one.
    DeleteTipDialog* Tip() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<InfoListWidget> list_;
};

// The fixture MP4 files, made by ffmpeg on first use in the test's scratch
// folder (1 s, 160 x 120): their paths.
enum class Fixture { H264Aac, H264Only, H264Mp3, SoundOnly };
QString FixturePath(Fixture fixture);
