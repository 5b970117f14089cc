#include <gtest/gtest.h>

#include <QDialog>

#include "tests/support/TestApp.h"
#include "tests/support/Waits.h"

using namespace testsupport;

namespace {

// The answers of these tests close any modal window they find.
void CloseNextModal() {
    WhenModal([](QWidget* modal) { modal->close(); });
}

bool ModalStaysOpen() {
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    const bool closed = WaitFor([&] { return !dialog.isVisible(); }, 300);
    dialog.hide();
    return !closed;
}

}  // namespace

TEST(ModalAnswers, AnswerTheWindowThatComes) {
    TestApp();
    CloseNextModal();
    EXPECT_FALSE(ModalStaysOpen());
}

// Runs before the next test: arms an answer and shows no window.
TEST(ModalAnswers, ArmedWithoutAWindow) {
    TestApp();
    CloseNextModal();
    Spin(50);
}

TEST(ModalAnswers, EndWithTheTestThatArmedThem) {
    TestApp();
    EXPECT_TRUE(ModalStaysOpen());
}

TEST(ModalAnswers, DroppedOnesAnswerNothing) {
    TestApp();
    CloseNextModal();
    DropAnswers();
    EXPECT_TRUE(ModalStaysOpen());
}
