/*
 * Lets the user pick a teacher by narrowing grade, then subject, then name in three side-by-side
 * lists. SetTeacherInfos stores the records and selects the first grade; each selection signal
 * then refills the list to its right and selects its first row, so one call cascades through to a
 * chosen name. The slots share TakeSelection, which moves the tick mark and remembers the current
 * row, and ClearList, which mutes them while rows are deleted. Confirming emits the chosen name,
 * cancelling does not, and both ask for the main window's mask to be hidden before closing.
 */
#include "app/portal/TeacherChooseDialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <set>

#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/portal/LoginResources.h"

namespace {

// Set by the constructor and reset by the destructor, so GetInstance can build a fresh dialog
// after a Qt parent has deleted the old one.
TeacherChooseDialog* g_teacherDialog = nullptr;

QString Tr(const char* text) {
    return QCoreApplication::translate("TeacherChooseDialog", text);
}

QFont TitleFont() {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setWeight(50);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// The visible line is the background colour filling the widget's rectangle, since the sheet
// removes the border; shape and shadow do not colour it. Thickness therefore comes from geometry:
// a horizontal line is 1 px high, a vertical one 1 px wide.
QFrame* NewLine(QWidget* parent, const char* name, const QRect& geometry, QFrame::Shape shape, const char* color) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(geometry);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("QFrame{border:none;background-color:%1;}").arg(QString::fromLatin1(color)));
    return line;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QRect& geometry, const QString& style) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(TitleFont());
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let the Enter
    // key press one of them.
    button->setAutoDefault(false);
    button->setStyleSheet(style);
    return button;
}

// Hover repeats the list's own background, so it shows no highlight; a selected row differs by its
// blue text and its tick. At 38 px a row, the 262 px high lists show six full rows before
// scrolling.
const char kListStyle[] =
    "QListWidget{background-color:rgb(70, 70, 70);border:none;font-size:14px;font-family:\"Microsoft YaHei\";"
    "color:#ffffff;padding-left:7px;outline:0px;}"
    "QListWidget::item{height:38px;}"
    "QListWidget::item:hover{background-color:rgb(70, 70, 70);}"
    "QListWidget::item:selected{background-color:rgb(70, 70, 70);color:rgb(0, 145, 255);}"
    "QScrollBar:vertical{background:#464646;width:10px;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgba(255, 255, 255, 26);border-radius:5px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

QListWidget* NewList(QWidget* parent, const char* name, const QRect& geometry) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    // Without focus the lists take no arrow keys, so rows are chosen by mouse or from code.
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(QString::fromLatin1(kListStyle));
    return list;
}

}  // namespace

// ---- rows ----

TeacherSelectItem::TeacherSelectItem(QListWidget* list, int type) : QListWidgetItem(list, type) {}

// Lays a transparent widget carrying the hidden tick over the row. The item must already be in the
// list, because setItemWidget attaches by the item's position; the list then owns the widget. The
// tick is centred vertically: (38 - 16) / 2 = 11.
void TeacherSelectItem::InitItemWidget(QListWidget* list) {
    auto* row = new QWidget(list);
    row->setStyleSheet(QStringLiteral("background:transparent;"));
    mark = new QLabel(row);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setFixedSize(16, 16);
    mark->move(136, 11);
    mark->setStyleSheet(QStringLiteral("border-image:url(:/menu/images/img_mark_sel_blue.png);"));
    mark->hide();
    // The overlay covers the whole row, so mouse events must pass through it for the list to see
    // clicks on the item.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    list->setItemWidget(this, row);
}

// Shows or hides the tick and nothing more. Qt's own setSelected, which differs by one capital
// letter, is what changes the list's selection.
void TeacherSelectItem::SetSelected(bool selected) {
    if (mark) mark->setVisible(selected);
}

// ---- form ----

void Ui_TeacherChooseDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("TeacherChooseDialog"));
    dialog->resize(540, 360);

    centralWidget = new QWidget(dialog);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setGeometry(0, 0, 540, 360);
    centralWidget->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines the colour and rounded corners to this widget; a bare declaration
    // would cascade to every child.
    centralWidget->setStyleSheet(
        QStringLiteral("QWidget#centralWidget{background-color:rgb(70, 70, 70);border:none;border-radius:8px;}"));

    TitleWidget = new QWidget(centralWidget);
    TitleWidget->setObjectName(QStringLiteral("TitleWidget"));
    TitleWidget->setGeometry(0, 0, 540, 35);
    TitleWidget->setAttribute(Qt::WA_StyledBackground);
    TitleWidget->setStyleSheet(QStringLiteral("QWidget#TitleWidget{background-color:rgb(51, 51, 51);"
                                              "border-top-left-radius:8px;border-top-right-radius:8px;}"));
    kelvoLabel = new QLabel(TitleWidget);
    kelvoLabel->setObjectName(QStringLiteral("kelvoLabel"));
    kelvoLabel->setGeometry(10, 9, 200, 18);
    kelvoLabel->setFont(TitleFont());
    kelvoLabel->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:#ffffff;}"));

    line = NewLine(centralWidget, "line", QRect(0, 35, 540, 1), QFrame::HLine, "rgb(26, 26, 26)");
    ensureButton = NewButton(centralWidget, "ensureButton", QRect(200, 314, 60, 32),
                             QStringLiteral("QPushButton{color:#FFFFFF;font-size:14px;border:none;border-radius:4px;"
                                            "background-color:#0091FF;}"
                                            "QPushButton:disabled{color:#6B6B6B;background-color:#38556B;}"));
    cancelButton = NewButton(centralWidget, "cancelButton", QRect(280, 314, 60, 32),
                             QStringLiteral("QPushButton{color:#FFFFFF;font-size:14px;border:none;border-radius:4px;"
                                            "background-color:rgb(119, 119, 119);}"));
    line_2 = NewLine(centralWidget, "line_2", QRect(0, 298, 540, 1), QFrame::HLine, "rgb(51, 51, 51)");
    line_3 = NewLine(centralWidget, "line_3", QRect(0, 299, 540, 1), QFrame::HLine, "rgb(87, 87, 87)");
    line_4 = NewLine(centralWidget, "line_4", QRect(180, 36, 1, 262), QFrame::VLine, "rgb(51, 51, 51)");
    line_5 = NewLine(centralWidget, "line_5", QRect(359, 36, 1, 262), QFrame::VLine, "rgb(51, 51, 51)");
    gradeListWidget = NewList(centralWidget, "gradeListWidget", QRect(0, 36, 176, 262));
    nameListWidget = NewList(centralWidget, "nameListWidget", QRect(360, 36, 176, 262));
    subjectListWidget = NewList(centralWidget, "subjectListWidget", QRect(180, 36, 176, 262));

    // The last widget raised lies on top. The subject list starts at x = 180, the same column as
    // line_4, so line_4 has to be raised after the lists or the list would cover it. line_5 at x =
    // 359 sits in the gap between the subject list, which ends at 355, and the name list at 360.
    TitleWidget->raise();
    line->raise();
    ensureButton->raise();
    cancelButton->raise();
    line_2->raise();
    line_3->raise();
    gradeListWidget->raise();
    nameListWidget->raise();
    subjectListWidget->raise();
    line_5->raise();
    line_4->raise();

    retranslateUi(dialog);
}

void Ui_TeacherChooseDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(Tr("TeacherChooseDialog"));
    kelvoLabel->setText(Tr("教师身份确认"));
    ensureButton->setText(Tr("确定"));
    cancelButton->setText(Tr("取消"));
}

// ---- dialog ----

TeacherChooseDialog* TeacherChooseDialog::GetInstance(QWidget* parent) {
    // The result of new is not assigned here because the constructor stores this in
    // g_teacherDialog. The parent matters on the creating call alone; later calls return the
    // existing dialog with its first parent.
    if (!g_teacherDialog) new TeacherChooseDialog(parent);
    return g_teacherDialog;
}

TeacherChooseDialog::TeacherChooseDialog(QWidget* parent) : FramelessDialog(parent) {
    InitLoginResources();
    g_teacherDialog = this;
    ui.setupUi(this);
    SetPanel(ui.centralWidget, 8, kNoShadow, WindowSheet::DialogOnly);
    SetDragArea(DragArea::Band, ui.TitleWidget);
    connect(ui.cancelButton, &QPushButton::clicked, this, &TeacherChooseDialog::on_closeDialog);
    connect(ui.ensureButton, &QPushButton::clicked, this, &TeacherChooseDialog::on_ensureRecord);
    connect(ui.gradeListWidget, &QListWidget::itemSelectionChanged, this,
            &TeacherChooseDialog::on_gradeItemSelectChanged);
    connect(ui.subjectListWidget, &QListWidget::itemSelectionChanged, this,
            &TeacherChooseDialog::on_subjectItemSelectChanged);
    connect(ui.nameListWidget, &QListWidget::itemSelectionChanged, this,
            &TeacherChooseDialog::on_nameItemSelectChanged);
}

TeacherChooseDialog::~TeacherChooseDialog() {
    if (g_teacherDialog == this) g_teacherDialog = nullptr;
}

void TeacherChooseDialog::SetTeacherInfos(std::vector<TeacherInfo> teachers) {
    teacherInfos = std::move(teachers);
    ClearList(ui.gradeListWidget);
    const std::vector<std::string> grades = GetGrades();
    FillList(ui.gradeListWidget, grades);
    // Selecting row 0 fires itemSelectionChanged synchronously, which fills the subjects and
    // names, so teacherInfos must already hold the new records.
    if (!grades.empty()) ui.gradeListWidget->setCurrentRow(0);
}

void TeacherChooseDialog::FillList(QListWidget* list, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        // Constructing the item with the list appends it there, which InitItemWidget relies on. No
        // row is selected by filling; callers do that afterwards.
        auto* item = new TeacherSelectItem(list, 0);
        item->setText(AnsiToQString(text));
        item->InitItemWidget(list);
    }
}

// Taking a selected row makes Qt move the selection to a neighbour and signal it, while the
// remembered pointer may refer to a row already deleted. The clearing flag makes TakeSelection
// ignore those signals, and the matching pointer is then nulled so that a new item is never
// compared with a freed one.
void TeacherChooseDialog::ClearList(QListWidget* list) {
    clearing = true;
    const int rows = list->count();
    // Row 0 is taken each time since the remaining rows move up; the count is read beforehand
    // because it shrinks with every pass.
    for (int i = 0; i < rows; ++i) delete list->takeItem(0);
    clearing = false;
    if (list == ui.gradeListWidget) {
        currentGrade = nullptr;
    } else if (list == ui.subjectListWidget) {
        currentSubject = nullptr;
    } else if (list == ui.nameListWidget) {
        currentName = nullptr;
    }
}

// The set drops duplicates and sorts by the bytes of the GBK text, so the order of the records is
// not kept.
std::vector<std::string> TeacherChooseDialog::GetGrades() const {
    std::set<std::string> grades;
    for (const TeacherInfo& info : teacherInfos) grades.insert(info.grade);
    return std::vector<std::string>(grades.begin(), grades.end());
}

std::vector<std::string> TeacherChooseDialog::GetSubjects(const std::string& grade) const {
    std::set<std::string> subjects;
    for (const TeacherInfo& info : teacherInfos) {
        if (info.grade == grade) subjects.insert(info.subject);
    }
    return std::vector<std::string>(subjects.begin(), subjects.end());
}

// Unlike grades and subjects, names keep record order and duplicates: two records with equal
// grade, subject and name give two rows.
std::vector<std::string> TeacherChooseDialog::GetNames(const std::string& grade, const std::string& subject) const {
    std::vector<std::string> names;
    for (const TeacherInfo& info : teacherInfos) {
        if (info.grade == grade && info.subject == subject) names.push_back(info.name);
    }
    return names;
}

// Returns true when exactly one row is selected and it differs from the remembered one, which
// tells the caller to rebuild what depends on it. Clicking the current row again returns false, so
// the lists to its right keep their choices. The caller's pointer is updated before returning,
// because OnGradeChanged and OnSubjectChanged read it.
bool TeacherChooseDialog::TakeSelection(QListWidget* list, TeacherSelectItem** current, const char* logText) {
    if (clearing) return false;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.size() != 1) {
        LogError("%s", logText);
        return false;
    }
    // The cast holds because FillList puts nothing but TeacherSelectItem rows into these lists.
    auto* item = static_cast<TeacherSelectItem*>(selected.front());
    if (item == *current) return false;
    if (*current) (*current)->SetSelected(false);
    *current = item;
    item->SetSelected(true);
    return true;
}

void TeacherChooseDialog::on_gradeItemSelectChanged() {
    if (TakeSelection(ui.gradeListWidget, &currentGrade,
                      "lumo - TeacherChooseDialog::on_gradeItemSelectChanged() curSelect.size()!=1")) {
        OnGradeChanged();
    }
}

void TeacherChooseDialog::on_subjectItemSelectChanged() {
    if (TakeSelection(ui.subjectListWidget, &currentSubject,
                      "lumo - TeacherChooseDialog::on_subjectItemSelectChanged() curSelect.size()!=1")) {
        OnSubjectChanged();
    }
}

void TeacherChooseDialog::on_nameItemSelectChanged() {
    // The result is dropped since no further list depends on the name.
    TakeSelection(ui.nameListWidget, &currentName,
                  "lumo - TeacherChooseDialog::on_nameItemSelectChanged() curSelect.size()!=1");
}

// Clearing first resets currentSubject, so selecting row 0 below counts as a change and runs
// OnSubjectChanged before this returns. With records (G1, Maths, Li) and (G1, Art, Wu), choosing
// G1 lists Art and Maths, selects Art and so lists Wu.
void TeacherChooseDialog::OnGradeChanged() {
    ClearList(ui.subjectListWidget);
    if (!currentGrade) return;
    const std::vector<std::string> subjects = GetSubjects(QStringToAnsi(currentGrade->text()));
    FillList(ui.subjectListWidget, subjects);
    if (!subjects.empty()) ui.subjectListWidget->setCurrentRow(0);
}

void TeacherChooseDialog::OnSubjectChanged() {
    ClearList(ui.nameListWidget);
    if (!currentGrade || !currentSubject) return;
    // Row texts are converted back to the ANSI form of the records, as the filter compares bytes;
    // a text must survive the round trip to match.
    const std::vector<std::string> names =
        GetNames(QStringToAnsi(currentGrade->text()), QStringToAnsi(currentSubject->text()));
    FillList(ui.nameListWidget, names);
    if (!names.empty()) ui.nameListWidget->setCurrentRow(0);
}

// Sends the name without grade or subject, and an empty string when no name is current. Directly
// connected slots run while the dialog is still open, the mask being dealt with before recording
// starts.
void TeacherChooseDialog::on_ensureRecord() {
    const QString name = currentName ? currentName->text() : QString();
    emit HideMainWindowMask();
    emit StartRecordWithTeacher(name);
    close();
}

void TeacherChooseDialog::on_closeDialog() {
    emit HideMainWindowMask();
    close();
}
