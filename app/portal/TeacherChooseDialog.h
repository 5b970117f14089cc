#pragma once

// The teacher choice before a recording of an account of user type 1: three
// lists side by side, grade, subject and name; choosing a grade fills its
// subjects, choosing a subject fills the names of that grade and subject.
// Confirming hands only the chosen name on (StartRecordWithTeacher); both
// buttons first ask for the main window's mask to be removed
// (HideMainWindowMask). GUI thread; one instance, reused.

#include <QListWidgetItem>
#include <QString>

#include <string>
#include <vector>

#include "app/portal/PlatformRecords.h"
#include "app/widgets/FramelessDialog.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// A row of the three lists, with its blue check mark.
class TeacherSelectItem : public QListWidgetItem {
public:
    explicit TeacherSelectItem(QListWidget* list, int type = 0);

    // Makes the row's transparent widget holding the (hidden) mark.
    void InitItemWidget(QListWidget* list);
    // Shows or hides the mark; nothing before InitItemWidget.
    void SetSelected(bool selected);

private:
    QLabel* mark = nullptr;
};

class Ui_TeacherChooseDialog {
public:
    QWidget* centralWidget = nullptr;
    QWidget* TitleWidget = nullptr;
    QLabel* kelvoLabel = nullptr;
    QFrame* line = nullptr;
    QPushButton* ensureButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QFrame* line_2 = nullptr;
    QFrame* line_3 = nullptr;
    QFrame* line_4 = nullptr;
    QFrame* line_5 = nullptr;
    QListWidget* gradeListWidget = nullptr;
    QListWidget* nameListWidget = nullptr;
    QListWidget* subjectListWidget = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class TeacherChooseDialog : public FramelessDialog {
    Q_OBJECT
public:
    // The one instance, made with parent at the first call.
    static TeacherChooseDialog* GetInstance(QWidget* parent);

    explicit TeacherChooseDialog(QWidget* parent = nullptr);
    ~TeacherChooseDialog() override;

    // Replaces the records and fills the lists; the first grade, its first
    // subject and its first name end up selected.
    void SetTeacherInfos(std::vector<TeacherInfo> teachers);

signals:
    // Confirm and cancel: the main window's dark mask goes away.
    void HideMainWindowMask();
    // Confirm: the recording starts for that teacher (empty: none chosen).
    void StartRecordWithTeacher(QString teacherName);

public slots:
    void on_closeDialog();
    void on_ensureRecord();
    void on_gradeItemSelectChanged();
    void on_subjectItemSelectChanged();
    void on_nameItemSelectChanged();

private:
    void ClearList(QListWidget* list);
    std::vector<std::string> GetGrades() const;
    std::vector<std::string> GetSubjects(const std::string& grade) const;
    std::vector<std::string> GetNames(const std::string& grade, const std::string& subject) const;
    void OnGradeChanged();
    void OnSubjectChanged();
    void FillList(QListWidget* list, const std::vector<std::string>& texts);
    // One selection slot: logText names the slot in the error line.
    bool TakeSelection(QListWidget* list, TeacherSelectItem** current, const char* logText);

    Ui_TeacherChooseDialog ui;
    TeacherSelectItem* currentGrade = nullptr;
    TeacherSelectItem* currentSubject = nullptr;
    TeacherSelectItem* currentName = nullptr;
    std::vector<TeacherInfo> teacherInfos;
    bool clearing = false;
};
