// The upload folder dialog against scripted folder replies of the local
// platform: failures, the reply shapes without lists, both lists with their
// defaults (from an empty or a remembered path id), the ensure button by
// canUpload, the folder text, Escape, and replies that come too late.

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "app/core/UserInfo.h"
#include "app/files/Ui_UploadDirDialog.h"
#include "app/files/UploadDirDialog.h"
#include "app/portal/NetApi.h"
#include "app/widgets/MyQTreeWidgetItem.h"
#include "tests/support/Screens.h"
#include "tests/support/Waits.h"
#include "tests/uploadui/UploadWorld.h"

using namespace uploadui;
using testsupport::WaitFor;

namespace {

using Requests = std::vector<std::vector<std::string>>;

// Holds a dialog, the lists it has confirmed and helpers that read its widgets. A test scripts the
// folder replies first and then calls Open, which sends the requests that consume them.
// DirRequests shows each request as path id, level ("1", "2" or "all") and params, where params
// repeats what an earlier reply gave for that folder.
class UploadDirDialogTest : public ::testing::Test {
protected:
    void SetUp() override { MakeDialog(); }
    // A fresh dialog whose confirmations are kept in ensured_.
    void MakeDialog() {
        // Resets the scripted replies and recorded requests too, so loops call it per case and
        // count requests from zero.
        ResetPeers();
        dialog_ = std::make_unique<UploadDirDialog>(nullptr);
        ensured_.clear();
        // The signal hands over a list of items, which is stored by value: a test can look at it
        // after the dialog has closed. The number of stored lists is the number of confirmations.
        QObject::connect(dialog_.get(), &UploadDirDialog::OnEnsureClicked,
                         [this](std::list<UploadListItemInfo> items) { ensured_.push_back(items); });
    }
    void TearDown() override {
        // The dialog goes first, then the deletions that it put off are carried out, so that no
        // leftover object lives on into the next test.
        dialog_.reset();
        testsupport::FlushDeferredDeletes();
    }

    // Opens the dialog as the recordings panel first does and waits for the
    // chain of folder requests to end.
    void Open() {
        // Refresh starts the chain of requests, where a reply decides what is asked next. The wait
        // at the end therefore covers the whole chain and not just the first reply.
        dialog_->Refresh(false);
        dialog_->SetUploadItems(Queued());
        dialog_->show();
        ASSERT_TRUE(testsupport::WaitShown(dialog_.get()));
        ASSERT_TRUE(WaitDialogIdle(dialog_.get()));
    }
    static std::list<UploadListItemInfo> Queued() {
        UploadListItemInfo a;
        a.videoName = QStringLiteral("a");
        a.videoUuid = QStringLiteral("0123456789abcdef0123456789abcdef");
        // A copy of a that differs in its name, so a test can tell that both items were passed on
        // and in which order.
        UploadListItemInfo b = a;
        b.videoName = QStringLiteral("b");
        return {a, b};
    }

    Ui_UploadDirDialog* Form() const { return dialog_->form(); }
    QStringList Texts(QListWidget* list) const {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }
    // An empty string stands for a list without a current row, so a comparison fails cleanly
    // instead of reading a null item.
    QString Current(QListWidget* list) const { return list->currentItem() ? list->currentItem()->text() : QString(); }
    // Null when the tree has no current item, which is why tests assert it before use.
    MyQTreeWidgetItem* TreeCurrent() const { return dynamic_cast<MyQTreeWidgetItem*>(Form()->treeWidget->currentItem()); }
    // Every item of the tree as "path (canUpload)", depth first.
    QStringList Tree() const {
        QStringList out;
        // A std::function because the lambda calls itself for the children. A parent is written
        // before its children, so the list also shows the order among siblings.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            auto* folder = dynamic_cast<MyQTreeWidgetItem*>(item);
            out << QString::fromStdString(folder->getFullPath()) + QStringLiteral(" (%1)").arg(folder->getCanUpload());
            for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
        };
        for (int i = 0; i < Form()->treeWidget->topLevelItemCount(); ++i) walk(Form()->treeWidget->topLevelItem(i));
        return out;
    }
    QRect TreeGeometry() const { return Form()->treeWidget->geometry(); }
    // The name must occur once in the whole tree; with two matches it would be unclear which
    // folder is meant.
    void ClickTree(const QString& name) {
        const QList<QTreeWidgetItem*> found =
            Form()->treeWidget->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // The rectangle is relative to the visible part, so the item is scrolled into view before
        // it is measured. The click goes to the viewport, where an item view receives its mouse
        // events.
        Form()->treeWidget->scrollToItem(found[0]);
        const QRect rect = Form()->treeWidget->visualItemRect(found[0]);
        QTest::mouseClick(Form()->treeWidget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // The both-lists chain of four requests from the top level down to the
    // folders below the second-level tile B.
    void ScriptBothLists(const std::string& firstDefault, const std::string& secondDefault) {
        // The arguments are the path ids that the dialog is expected to choose; those tiles are
        // named "A" and "B", the others carry their number. With "0001_0001" and "0001_0001_0001"
        // the lists read A, A2 and B3, B. The second id must lie below the first, or no tile is
        // named "B".
        ScriptDir("10000", 3, {Dir("0001", "素材库", 0, "", "p0")});
        ScriptDir("10000", 3,
                  {Dir("0001_0001", firstDefault == "0001_0001" ? "A" : "A1", 0, "", "pA1"),
                   Dir("0001_0002", firstDefault == "0001_0002" ? "A" : "A2", 0, "", "pA2")});
        const std::string parent = firstDefault;
        // The folder ending in 0003 comes first on purpose: when 0001 is the expected default, the
        // dialog cannot have got there by taking the first row.
        ScriptDir("10000", 3,
                  {Dir(parent + "_0003", secondDefault == parent + "_0003" ? "B" : "B3", 0, "", "pB3"),
                   Dir(parent + "_0001", secondDefault == parent + "_0001" ? "B" : "B1", 0, "", "pB1"),
                   // A folder of another parent is no tile here.
                   Dir("0001_0009_0001", "X", 0, "", "pX")});
        // C lies directly below the second tile and becomes the root of the tree, with D and E
        // under it. D alone takes uploads.
        ScriptDir("10000", 3,
                  {Dir(secondDefault + "_0001", "C", 0, "", "pC"),
                   Dir(secondDefault + "_0001_0001", "D", 1, "lumo/u42/d", "pD"),
                   Dir(secondDefault + "_0001_0002", "E", 0, "", "pE")});
    }

    std::unique_ptr<UploadDirDialog> dialog_;
    // One entry per confirmation since the last MakeDialog.
    std::vector<std::list<UploadListItemInfo>> ensured_;
};

TEST_F(UploadDirDialogTest, RefusedOrBrokenRepliesChangeNothing) {
    // A first complete opening, then a tile click whose reply fails.
    ScriptBothLists("0001_0001", "0001_0001_0001");
    Open();
    ASSERT_EQ(Texts(Form()->OneLayerDirListWidget), QStringList({"A", "A2"}));
    ASSERT_EQ(Tree().size(), 3);
    // The refused reply comes first, then the broken one. Both rounds click the same tile, so the
    // second also shows that a click on the current tile asks again.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        if (broken) {
            ScriptBrokenReply("getDir");
        } else {
            // The reply names a folder Y although its code refuses the request; Y must not turn up
            // in the second list.
            ScriptDir("20001", 3, {Dir("0001_0002_0001", "Y", 0, "", "pY")});
        }
        const QRect rect = Form()->OneLayerDirListWidget->visualItemRect(Form()->OneLayerDirListWidget->item(1));
        QTest::mouseClick(Form()->OneLayerDirListWidget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        ASSERT_TRUE(WaitDialogIdle(dialog_.get()));
        // Lets any late reply arrive before the widgets are read, since an unchanged list proves
        // nothing while something is still on its way.
        DrainReplies();
        // The click emptied the second list and the tree; the failure adds
        // nothing and hides nothing.
        EXPECT_EQ(Texts(Form()->OneLayerDirListWidget), QStringList({"A", "A2"}));
        EXPECT_TRUE(Texts(Form()->TwoLayerDirListWidget).isEmpty());
        EXPECT_TRUE(Tree().isEmpty());
        EXPECT_TRUE(Form()->OneLayerDirListWidget->isVisible());
        EXPECT_TRUE(Form()->TwoLayerDirListWidget->isVisible());
        EXPECT_FALSE(Form()->EnsureButton->isEnabled());
    }
    EXPECT_EQ(DirRequests().back(), (std::vector<std::string>{"0001_0002", "1", "pA2"}));
    // Four requests for the opening and one per click; a failed reply is not followed by a repeat.
    EXPECT_EQ(DirRequests().size(), 6u);
}

TEST_F(UploadDirDialogTest, RepliesWithoutListsShowOnlyTheTree) {
    const struct {
        int haveGradeSubject;
        bool withRoot;  // the top level names "0001"
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    // Runs the levels 0 and 1 with and without the folder "0001", as neither value shows a list.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.haveGradeSubject << " " << c.withRoot);
        MakeDialog();
        if (c.withRoot) {
            // The folder "0001" is put between two others, so it has to be found by its id and not
            // by its place in the reply.
            ScriptDir("10000", c.haveGradeSubject,
                      {Dir("0001_0005", "ignored"), Dir("0001", "素材库", 0, "", "p0"), Dir("0001_0006", "late")});
            ScriptDir("10000", c.haveGradeSubject,
                      {Dir("0001_0002_0003_0004", "C", 0, "", "pC"),
                       Dir("0001_0002_0003_0004_0005", "D", 1, "lumo/u42/d", "pD")});
        } else {
            ScriptDir("10000", c.haveGradeSubject, {Dir("0001_0005", "ignored")});
        }
        Open();
        EXPECT_FALSE(Form()->OneLayerDirListWidget->isVisible());
        EXPECT_FALSE(Form()->TwoLayerDirListWidget->isVisible());
        EXPECT_EQ(Form()->OneLayerDirListWidget->count() + Form()->TwoLayerDirListWidget->count(), 0);
        // With both lists hidden the tree starts at the left edge.
        EXPECT_EQ(TreeGeometry(), QRect(0, 0, 524, 320));
        // Without "0001" there is nothing to go down into, so the chain ends after the first
        // request.
        if (!c.withRoot) {
            EXPECT_TRUE(Tree().isEmpty());
            EXPECT_EQ(DirRequests(), (Requests{{"", "1", ""}}));
            continue;
        }
        // The second request asks for "all" levels at once, because no tile has to be chosen on
        // the way.
        EXPECT_EQ(DirRequests(), (Requests{{"", "1", ""}, {"0001", "all", "p0"}}));
        EXPECT_EQ(Tree(), QStringList({"C (0)", "C/D (1)"}));
        // The root is current and does not take uploads.
        ASSERT_NE(TreeCurrent(), nullptr);
        EXPECT_EQ(TreeCurrent()->text(0), QStringLiteral("C"));
        EXPECT_FALSE(Form()->EnsureButton->isEnabled());
        // The root must be expanded for D to have a place on the screen that ClickTree can hit.
        EXPECT_TRUE(Form()->treeWidget->topLevelItem(0)->isExpanded());
        // Both lists empty: the folder text starts at the tree.
        ClickTree(QStringLiteral("D"));
        EXPECT_TRUE(Form()->EnsureButton->isEnabled());
        QTest::mouseClick(Form()->EnsureButton, Qt::LeftButton);
        ASSERT_EQ(static_cast<int>(ensured_.size()), 1);
        const auto items = ensured_[0];
        ASSERT_EQ(items.size(), 2u);
        // Empty lists add nothing to the text: it is the top folder's name followed by the path in
        // the tree.
        EXPECT_EQ(items.front().uploadDir, QString::fromUtf8("素材库/C/D"));
        EXPECT_FALSE(dialog_->isVisible());
    }
}

TEST_F(UploadDirDialogTest, BothListsFindTheirDefaultsAndTheFolderText) {
    ScriptBothLists("0001_0001", "0001_0001_0001");
    Open();
    // Top level, "0001", the default first tile, the default second tile.
    EXPECT_EQ(DirRequests(), (Requests{{"", "1", ""},
                                       {"0001", "1", "p0"},
                                       {"0001_0001", "1", "pA1"},
                                       {"0001_0001_0001", "all", "pB1"}}));
    EXPECT_TRUE(Form()->OneLayerDirListWidget->isVisible());
    EXPECT_TRUE(Form()->TwoLayerDirListWidget->isVisible());
    EXPECT_EQ(Form()->OneLayerDirListWidget->geometry(), QRect(0, 0, 130, 320));
    EXPECT_EQ(Form()->TwoLayerDirListWidget->geometry(), QRect(130, 0, 98, 320));
    // The tree begins where the two lists end: 130 + 98 = 228.
    EXPECT_EQ(TreeGeometry(), QRect(228, 0, 302, 320));
    EXPECT_EQ(Texts(Form()->OneLayerDirListWidget), QStringList({"A", "A2"}));
    EXPECT_EQ(Texts(Form()->TwoLayerDirListWidget), QStringList({"B3", "B"}));
    EXPECT_EQ(Current(Form()->OneLayerDirListWidget), QStringLiteral("A"));
    EXPECT_EQ(Current(Form()->TwoLayerDirListWidget), QStringLiteral("B"));
    EXPECT_EQ(Form()->OneLayerDirListWidget->item(0)->sizeHint(), QSize(130, 55));
    // The tiles of the second list are smaller in both directions than the 130 by 55 of the first.
    EXPECT_EQ(Form()->TwoLayerDirListWidget->item(0)->sizeHint(), QSize(98, 35));
    // The clicked second-level tile is the session's folder now.
    EXPECT_EQ(CUserInfo::Instance().GetPathId(), "0001_0001_0001");
    EXPECT_EQ(Tree(), QStringList({"C (0)", "C/D (1)", "C/E (0)"}));
    // C is the current item after loading and has canUpload 0.
    EXPECT_FALSE(Form()->EnsureButton->isEnabled());
    testsupport::Settle();
    testsupport::SaveScreen(dialog_.get(), QStringLiteral("uploadui_folder_dialog"));

    // A grey button confirms nothing; D takes uploads.
    QTest::mouseClick(Form()->EnsureButton, Qt::LeftButton);
    // Clicking the disabled button must leave the dialog open without a confirmation, or the one
    // counted further down would be the wrong one.
    EXPECT_EQ(static_cast<int>(ensured_.size()), 0);
    ClickTree(QStringLiteral("D"));
    ASSERT_TRUE(Form()->EnsureButton->isEnabled());
    testsupport::SaveScreen(dialog_.get(), QStringLiteral("uploadui_folder_dialog_chosen"));
    QTest::mouseClick(Form()->EnsureButton, Qt::LeftButton);
    ASSERT_EQ(static_cast<int>(ensured_.size()), 1);
    EXPECT_FALSE(dialog_->isVisible());
    const auto items = ensured_[0];
    ASSERT_EQ(items.size(), 2u);
    for (const UploadListItemInfo& info : items) {
        // The text joins the top folder, both tiles and the tree path. Address, path id and params
        // are those of D itself, the path id being the second tile's plus "_0001_0001".
        EXPECT_EQ(info.uploadDir, QString::fromUtf8("素材库/A/B/C/D"));
        EXPECT_EQ(info.yunUrl, "lumo/u42/d");
        EXPECT_EQ(info.pathId, "0001_0001_0001_0001_0001");
        EXPECT_EQ(info.params, "pD");
    }
    // The items differ in name alone, so this shows that the second was filled in and not replaced
    // by a copy of the first.
    EXPECT_EQ(items.back().videoName, QStringLiteral("b"));

    // Reopening for the same user and folder does not fetch again; another
    // folder chosen elsewhere does.
    dialog_->Refresh(true);
    dialog_->show();
    DrainReplies();
    // Still the four requests of the first opening, and the tree kept its three folders.
    EXPECT_EQ(DirRequests().size(), 4u);
    EXPECT_EQ(Tree().size(), 3);
    dialog_->hide();
    // Another path id makes what was loaded out of date. The refused reply then shows that the old
    // tree is cleared for the new request and does not come back when that fails.
    CUserInfo::Instance().SetPathId("0001_0002_0001");
    ScriptDir("20001", 3, {});
    dialog_->Refresh(true);
    ASSERT_TRUE(WaitDialogIdle(dialog_.get()));
    EXPECT_EQ(DirRequests().size(), 5u);
    EXPECT_TRUE(Tree().isEmpty());
}

TEST_F(UploadDirDialogTest, RememberedPathIdChoosesItsTiles) {
    // Set before Open, because the id is read while the chain runs. Its first two levels,
    // "0001_0002", pick the first tile and the whole id picks the second.
    CUserInfo::Instance().SetPathId("0001_0002_0003");
    ScriptBothLists("0001_0002", "0001_0002_0003");
    Open();
    EXPECT_EQ(DirRequests(), (Requests{{"", "1", ""},
                                       {"0001", "1", "p0"},
                                       {"0001_0002", "1", "pA2"},
                                       {"0001_0002_0003", "all", "pB3"}}));
    EXPECT_EQ(Current(Form()->OneLayerDirListWidget), QStringLiteral("A"));
    EXPECT_EQ(Current(Form()->TwoLayerDirListWidget), QStringLiteral("B"));
    EXPECT_EQ(Tree().size(), 3);
}

TEST_F(UploadDirDialogTest, OnlySecondListWithHaveGradeSubjectTwo) {
    ScriptDir("10000", 2, {Dir("0001", "素材库", 0, "", "p0")});
    // This one reply covers two levels, as the request asks for "2". The folder of the upper level
    // gets no tile; the one below it, three levels deep, does.
    ScriptDir("10000", 2, {Dir("0001_0004", "level2"), Dir("0001_0004_0001", "B", 0, "", "pB")});
    ScriptDir("10000", 2, {Dir("0001_0004_0001_0001", "C", 1, "lumo/u42/c", "pC")});
    Open();
    // One request fewer than with both lists, since no first tile has to be chosen.
    EXPECT_EQ(DirRequests(), (Requests{{"", "1", ""}, {"0001", "2", "p0"}, {"0001_0004_0001", "all", "pB"}}));
    EXPECT_FALSE(Form()->OneLayerDirListWidget->isVisible());
    EXPECT_TRUE(Form()->TwoLayerDirListWidget->isVisible());
    // The second list takes over the place and the width that the first one has when both are
    // shown.
    EXPECT_EQ(Form()->TwoLayerDirListWidget->geometry(), QRect(0, 0, 130, 320));
    EXPECT_EQ(TreeGeometry(), QRect(130, 0, 432, 320));
    EXPECT_EQ(Texts(Form()->TwoLayerDirListWidget), QStringList({"B"}));
    // The root C is current after loading and takes uploads, so it can be confirmed without a
    // click in the tree.
    QTest::mouseClick(Form()->EnsureButton, Qt::LeftButton);
    ASSERT_EQ(static_cast<int>(ensured_.size()), 1);
    EXPECT_EQ(ensured_[0].front().uploadDir,
              QString::fromUtf8("素材库/B/C"));
}

TEST_F(UploadDirDialogTest, EnsureButtonFollowsCanUpload) {
    const struct {
        int canUpload;
        bool enabled;
        bool confirms;
    } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canUpload);
        MakeDialog();
        ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
        ScriptDir("10000", 1, {Dir("0001_0002_0003_0004", "C", c.canUpload, "lumo/u42/c", "pC")});
        Open();
        EXPECT_EQ(Form()->EnsureButton->isEnabled(), c.enabled);
        EXPECT_TRUE(Form()->EnsureButton->styleSheet().contains(c.enabled ? "btn_blue_26" : "btn_gray_26"));
        // click() on a disabled button does nothing in Qt, so the case of 0 passes through the
        // same lines as the others.
        Form()->EnsureButton->click();
        EXPECT_EQ(static_cast<int>(ensured_.size()), c.confirms ? 1 : 0);
        EXPECT_EQ(dialog_->isVisible(), !c.confirms);
    }
}

TEST_F(UploadDirDialogTest, EscapeKeepsTheDialogOpen) {
    ScriptUploadFolder();
    Open();
    // A QDialog closes on Escape by default, so the dialog has to hold the key back; the Cancel
    // button still closes it.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog_->isVisible());
    QTest::mouseClick(Form()->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(UploadDirDialogTest, ReplyAfterTheDialogClosedChangesNothing) {
    // The top level's reply is held back; the dialog is closed meanwhile.
    nettest::Script slow;
    slow.path = "/ws/xfLumora/getDir";
    // Long enough for the dialog to be shown and closed while the reply is still held back.
    slow.delayMs = 1500;
    slow.body = R"({"code":"10000","message":"m","haveGradeSubject":1,"infos":{"seccess":[)" +
                Dir("0001_0002_0003_0004", "late", 1, "lumo/u42/late", "pL") + "]}}";
    ASSERT_TRUE(TheWorld().platform.Add(slow));
    dialog_->Refresh(false);
    dialog_->show();
    ASSERT_TRUE(testsupport::WaitShown(dialog_.get()));
    // Makes sure that the request is still open at the moment of closing; otherwise the test would
    // check an ordinary reply.
    ASSERT_EQ(dialog_->PendingRequests(), 1);
    dialog_->close();
    DrainReplies();
    EXPECT_TRUE(Tree().isEmpty());
    // isHidden tells whether the list itself was hidden, while isVisible would be false for any
    // child of a closed dialog. The late reply has haveGradeSubject 1, which would have hidden the
    // list if it had been used.
    EXPECT_FALSE(Form()->OneLayerDirListWidget->isHidden());
    // The next opening asks again, although user and folder are the same.
    ScriptUploadFolder();
    dialog_->Refresh(true);
    dialog_->show();
    ASSERT_TRUE(WaitDialogIdle(dialog_.get()));
    // The late request and the two of the new opening. The closed dialog must not count its
    // unanswered request as loaded, or Refresh(true) would have skipped the fetch.
    EXPECT_EQ(DirRequests().size(), 3u);
    EXPECT_EQ(Tree(), QStringList({"C (1)"}));

    // A reply for a dialog that is gone is dropped as well.
    ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
    dialog_->Refresh(false);
    // Destroyed with a request open. Draining afterwards lets the reply arrive, and the request
    // count shows that it had really been sent.
    dialog_.reset();
    DrainReplies();
    EXPECT_EQ(DirRequests().size(), 4u);
}

// A reply that lists a folder twice, children before their parents and a
// folder whose parent is missing: each folder once, under its parent, in
// reply order; the orphan nowhere.
TEST_F(UploadDirDialogTest, TreeTakesEachFolderOnceUnderItsParent) {
    // Four levels deep, the depth at which the tree begins when no list is shown.
    const std::string root = "0001_0002_0003_0004";
    ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
    // B1 comes before its parent B and before the root R, so a parent cannot be looked up among
    // the folders already seen. For a repeated id the first name counts: "A again" and "R again"
    // do not appear.
    ScriptDir("10000", 1,
              {Dir(root + "_0002_0001", "B1"), Dir(root + "_0001", "A"), Dir(root, "R", 1, "lumo/r", "pR"),
               Dir(root + "_0002", "B"), Dir(root + "_0001", "A again"), Dir(root, "R again"),
               Dir(root + "_0009_0001", "orphan"), Dir(root + "_0002_0002", "B2")});
    Open();
    EXPECT_EQ(Tree(), QStringList({"R (1)", "R/A (0)", "R/B (0)", "R/B/B1 (0)", "R/B/B2 (0)"}));
    ASSERT_NE(TreeCurrent(), nullptr);
    // The root is current although the reply does not name it first.
    EXPECT_EQ(TreeCurrent()->getPathId(), root);
    EXPECT_TRUE(Form()->EnsureButton->isEnabled());
}

// A reply of 70,000 folders (7 MB, under the reply bound) fills the tree with
// the first NetApi::kMaxFoldersPerReply of them, a chain of folders included.
TEST_F(UploadDirDialogTest, HugeFolderReplyIsBounded) {
    const std::string root = "0001_0002_0003_0004";
    // The root takes index 0 and the chain the indexes 1 to 50, so a folder's number in the next
    // loop is also its place in the reply.
    std::vector<std::string> dirs = {Dir(root, "R", 1, "lumo/r", "pR")};
    std::string chain = root;
    // The += lengthens chain and passes on the result, so each folder is the child of the one
    // before and the tree gets 51 levels.
    for (int i = 0; i < 50; ++i) dirs.push_back(Dir(chain += "_0001", "c" + std::to_string(i)));
    for (int i = static_cast<int>(dirs.size()); i < 70000; ++i) {
        char id[16];
        // Six digits keep these ids apart from the chain's "_0001". With the underscore and the
        // closing zero that takes 8 of the 16 bytes.
        std::snprintf(id, sizeof id, "_%06d", i);
        dirs.push_back(Dir(root + id, "folder " + std::to_string(i), 1, "lumo/r/" + std::to_string(i), "p"));
    }
    ScriptDir("10000", 1, {Dir("0001", "素材库", 0, "", "p0")});
    ScriptDir("10000", 1, dirs);
    Open();
    const QStringList tree = Tree();
    // The bound counts the root and the chain as well, not just the direct children.
    EXPECT_EQ(static_cast<size_t>(tree.size()), NetApi::kMaxFoldersPerReply);
    ASSERT_FALSE(tree.isEmpty());
    EXPECT_EQ(tree[0], "R (1)");
    EXPECT_TRUE(tree.contains("R/c0/c1/c2/c3/c4/c5/c6/c7/c8/c9/c10/c11/c12/c13/c14/c15/c16/c17/c18/c19/c20/c21/"
                              "c22/c23/c24/c25/c26/c27/c28/c29/c30/c31/c32/c33/c34/c35/c36/c37/c38/c39/c40/c41/"
                              "c42/c43/c44/c45/c46/c47/c48/c49 (0)"));
    // Number 9999 is the ten-thousandth folder of the reply and the last to be taken; number 10000
    // is the first left out.
    EXPECT_TRUE(tree.contains("R/folder 9999 (1)"));
    EXPECT_FALSE(tree.contains("R/folder 10000 (1)"));
}

}  // namespace
