// The teacher choice: the three lists derived from the records (byte order
// of the 8-bit texts, duplicates of names kept), the cascade of selections,
// what confirm and cancel hand on, and reuse with a new list.

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "app/portal/TeacherChooseDialog.h"
#include "platform/text/GbkCodec.h"
#include "tests/login/LoginTestEnv.h"

namespace {

using logintest::U;

// Feeds teacher records to the dialog and reads its three lists back, both the texts and the rows
// with a visible check mark. Setting the records fills the grades, the first grade fills the
// subjects and the first subject the names; choosing another grade runs the same cascade again
// from there. The dialog is one shared instance that outlives each test, so a test has to hide it
// and drop connections that refer to its own locals. Confirm and cancel are observed through the
// dialog's signals.
TeacherInfo T(const char* grade, const char* subject, const char* name) {
    return TeacherInfo{plat::Utf8ToGbk(grade), plat::Utf8ToGbk(subject), plat::Utf8ToGbk(name)};
}

QListWidget* List(TeacherChooseDialog* dialog, const char* name) {
    return dialog->findChild<QListWidget*>(QString::fromLatin1(name));
}

QStringList Texts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Rows whose check mark shows.
QStringList Marked(QListWidget* list) {
    QStringList marked;
    for (int i = 0; i < list->count(); ++i) {
        QWidget* row = list->itemWidget(list->item(i));
        auto* mark = row ? row->findChild<QLabel*>(QStringLiteral("mark")) : nullptr;
        // Visibility is asked relative to the row, so the marks can be read before the dialog is
        // shown.
        if (mark && mark->isVisibleTo(row)) marked << list->item(i)->text();
    }
    return marked;
}

QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) list << U(text);
    return list;
}

class TeacherChooseDialogTest : public ::testing::Test {
protected:
    // Returns the same dialog in each test, with whatever the test before left in it, so a test
    // must set its own records before it reads the lists.
    void SetUp() override {
        dialog = TeacherChooseDialog::GetInstance(nullptr);
        grades = List(dialog, "gradeListWidget");
        subjects = List(dialog, "subjectListWidget");
        names = List(dialog, "nameListWidget");
    }
    void TearDown() override { dialog->hide(); }

    TeacherChooseDialog* dialog = nullptr;
    QListWidget* grades = nullptr;
    QListWidget* subjects = nullptr;
    QListWidget* names = nullptr;
};

TEST_F(TeacherChooseDialogTest, ListsFollowByteOrderAndCascadeFromTheFirstGrade) {
    // GBK bytes order 初 (B3F5) < 高 (B8DF) < 三 (C8FD), unlike their code points.
    dialog->SetTeacherInfos({T("高一", "数学", "王老师"), T("三年级", "语文", "李老师"), T("初二", "物理", "赵老师"),
                             T("初二", "化学", "钱老师"), T("初二", "化学", "钱老师"), T("初二", "化学", "孙老师"),
                             T("高一", "数学", "周老师")});
    // Seven records give three grades, because a repeated grade is listed once. The names belong
    // to the first grade and its first subject, so the physics teacher 赵老师 is absent.
    EXPECT_EQ(Texts(grades), L({"初二", "高一", "三年级"}));
    EXPECT_EQ(Texts(subjects), L({"化学", "物理"}));     // 化 (BBAF) < 物 (CEEF)
    EXPECT_EQ(Texts(names), L({"钱老师", "钱老师", "孙老师"}));  // record order, duplicates kept
    EXPECT_EQ(Marked(grades), L({"初二"}));
    EXPECT_EQ(Marked(subjects), L({"化学"}));
    EXPECT_EQ(Marked(names), L({"钱老师"}));
    dialog->show();
    logintest::SaveScreenshot(dialog, "teacher");

    grades->setCurrentRow(1);
    EXPECT_EQ(Texts(subjects), L({"数学"}));
    EXPECT_EQ(Texts(names), L({"王老师", "周老师"}));
    EXPECT_EQ(Marked(grades), L({"高一"}));
    names->setCurrentRow(1);
    EXPECT_EQ(Marked(names), L({"周老师"}));
    // The name was moved to the second row beforehand so that a rerun of the cascade would show:
    // it would put the mark back on 王老师.
    grades->setCurrentRow(1);  // the current grade again: nothing changes
    EXPECT_EQ(Marked(names), L({"周老师"}));

    QSignalSpy mask(dialog, &TeacherChooseDialog::HideMainWindowMask);
    QStringList order;
    // Both handlers append to one list, which records the order of the two signals; separate spies
    // would give counts but not which came first.
    QObject::connect(dialog, &TeacherChooseDialog::HideMainWindowMask, [&order] { order << QStringLiteral("mask"); });
    QObject::connect(dialog, &TeacherChooseDialog::StartRecordWithTeacher,
                     [&order](const QString& name) { order << name; });
    dialog->findChild<QPushButton*>(QStringLiteral("ensureButton"))->click();
    EXPECT_EQ(order, (QStringList{QStringLiteral("mask"), U("周老师")}));
    EXPECT_FALSE(dialog->isVisible());
    // The handlers hold a reference to the local order, while the dialog lives on into the next
    // test, whose clicks would call them after it is gone.
    QObject::disconnect(dialog, nullptr, nullptr, nullptr);
}

TEST_F(TeacherChooseDialogTest, CancelStartsNothingAndReuseShowsOnlyTheNewList) {
    dialog->SetTeacherInfos({T("一年级", "美术", "甲"), T("二年级", "音乐", "乙")});
    dialog->show();
    // The spies are made before the cancel click and kept through the reuse, so the later count of
    // exactly one start also covers the cancel.
    QSignalSpy mask(dialog, &TeacherChooseDialog::HideMainWindowMask);
    QSignalSpy start(dialog, &TeacherChooseDialog::StartRecordWithTeacher);
    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(mask.count(), 1);
    EXPECT_EQ(start.count(), 0);
    EXPECT_FALSE(dialog->isVisible());

    EXPECT_EQ(TeacherChooseDialog::GetInstance(nullptr), dialog);
    dialog->SetTeacherInfos({T("五年级", "体育", "丙")});
    EXPECT_EQ(Texts(grades), L({"五年级"}));
    EXPECT_EQ(Texts(subjects), L({"体育"}));
    EXPECT_EQ(Texts(names), L({"丙"}));
    EXPECT_EQ(Marked(names), L({"丙"}));
    // The dialog is still hidden from the cancel; click() needs an enabled button, not a visible
    // one.
    dialog->findChild<QPushButton*>(QStringLiteral("ensureButton"))->click();
    ASSERT_EQ(start.count(), 1);
    EXPECT_EQ(start.at(0).at(0).toString(), U("丙"));
}

}  // namespace
