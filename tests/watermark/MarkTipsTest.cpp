// The confirmations of the watermark dialogs and the move tip: what each kind
// closes, with and without its owner, Escape, and their screenshots.

#include <QPushButton>
#include <QTest>

#include <memory>

#include "app/watermark/ImageMarkDialogs.h"
#include "app/watermark/MarkTips.h"
#include "app/watermark/TextMarkDialogs.h"
#include "tests/widgets/WidgetsTestUtil.h"

namespace {

class MarkTipsTest : public WidgetsTest {};

TEST_F(MarkTipsTest, CancelConfirmationClosesTheOwnerOfItsKindOnly) {
    struct Case {
        int kind;
        bool ownerClosed;
    };
    // Kind 0 stands for the text add dialog opened here. Kinds 1 and 7 don't, so confirming with
    // them hides the tip and leaves the owner on screen.
    const Case cases[] = {{0, true}, {1, false}, {7, false}};
    for (const Case& c : cases) {
        // Each row needs a new owner, because the row with kind 0 closes the one it used.
        TextMarkAddDialog owner(nullptr);
        ASSERT_TRUE(ShowAndWait(&owner));
        CancelTipDialog* tip = owner.cancelTip();
        tip->SetTipKind(c.kind);
        tip->show();
        tip->EnsureButton->click();
        EXPECT_FALSE(tip->isVisible()) << c.kind;
        EXPECT_EQ(!owner.isVisible(), c.ownerClosed) << c.kind;
    }
}

TEST_F(MarkTipsTest, CancelButtonClosesOnlyTheConfirmation) {
    TextMarkAddDialog owner(nullptr);
    ASSERT_TRUE(ShowAndWait(&owner));
    owner.cancelTip()->show();
    owner.cancelTip()->CancelButton->click();
    EXPECT_FALSE(owner.cancelTip()->isVisible());
    EXPECT_TRUE(owner.isVisible());
}

TEST_F(MarkTipsTest, DeleteConfirmationClosesTheEditDialogOfItsKindOnly) {
    // Without a settings dialog nothing is deleted and nothing waits.
    struct Case {
        int kind;
        bool textClosed;
        bool imageClosed;
    };
    const Case cases[] = {{0, true, false}, {1, false, true}, {7, false, false}};
    for (const Case& c : cases) {
        TextMarkSetDialog text(nullptr);
        ImageMarkSetDialog image(nullptr);
        // The first argument, 3, becomes the dialog's mark index. It is handed to the tip below
        // and must still be 3 there after the confirmation.
        text.SetMarkInfo(3, 50, "a", "000000", 0, 14, false);
        ASSERT_TRUE(ShowAndWait(&text));
        ASSERT_TRUE(ShowAndWait(&image));
        // The tip is taken from the text dialog in every row, also for kind 1, where the image
        // dialog closes instead. So the kind decides which dialog closes, not the dialog the tip
        // came from.
        DeleteMarkDialog* tip = text.deleteTip();
        tip->SetTipKind(c.kind);
        tip->SetMarkIndex(text.markIndex());
        tip->show();
        tip->EnsureButton->click();
        EXPECT_FALSE(tip->isVisible()) << c.kind;
        EXPECT_FALSE(tip->IsDeleting()) << c.kind;
        EXPECT_EQ(!text.isVisible(), c.textClosed) << c.kind;
        EXPECT_EQ(!image.isVisible(), c.imageClosed) << c.kind;
        EXPECT_EQ(tip->markIndex(), 3);
    }
}

TEST_F(MarkTipsTest, WithoutOwnerConfirmingOnlyClosesTheTip) {
    // An add dialog is created and destroyed first, so the lookup must return null again after a
    // dialog has existed, not merely before the first one. The tip of kind 0 then finds no dialog
    // to close.
    auto owner = std::make_unique<TextMarkAddDialog>(nullptr);
    owner.reset();
    EXPECT_EQ(GetTextMarkAddDialog(), nullptr);
    CancelTipDialog tip(nullptr);
    tip.SetTipKind(0);
    ASSERT_TRUE(ShowAndWait(&tip));
    tip.on_Ensure();
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(MarkTipsTest, EscapeLeavesTheConfirmationOpen) {
    DeleteMarkDialog tip(nullptr);
    ASSERT_TRUE(ShowAndWait(&tip));
    // QDialog by default rejects on Escape, which would hide the dialog, so staying visible means
    // the key was held back.
    QTest::keyClick(&tip, Qt::Key_Escape);
    EXPECT_TRUE(tip.isVisible());
}

TEST_F(MarkTipsTest, CloseAllWhileTheCancelConfirmationIsOpenClosesBoth) {
    TextMarkAddDialog owner(nullptr);
    ASSERT_TRUE(ShowAndWait(&owner));
    owner.cancelTip()->show();
    // The call goes to the owner alone, and the tip it opened must be hidden along with it.
    owner.CloseAll();
    EXPECT_FALSE(owner.cancelTip()->isVisible());
    EXPECT_FALSE(owner.isVisible());
}

TEST_F(MarkTipsTest, Screenshots) {
    CancelTipDialog cancel(nullptr);
    ASSERT_TRUE(ShowAndWait(&cancel));
    SaveScreen(&cancel, QStringLiteral("watermark_cancel_tip"));
    DeleteMarkDialog remove(nullptr);
    ASSERT_TRUE(ShowAndWait(&remove));
    SaveScreen(&remove, QStringLiteral("watermark_delete_tip"));
    WaterMarkTipWidget move(nullptr);
    ASSERT_TRUE(ShowAndWait(&move));
    SaveScreen(&move, QStringLiteral("watermark_move_tip"));
    // The click comes after the screenshot because it hides the tip.
    move.pushButton->click();
    EXPECT_FALSE(move.isVisible());
}

}  // namespace
