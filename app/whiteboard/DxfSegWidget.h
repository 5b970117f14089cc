#pragma once

// The figure library: a dark popup with the recently used figures (at most
// 8) above the figures of one subject as a grid of previews, and a menu that
// switches the subject. A pick selects the figure tool (10) and hands the
// figure's DXF path to the board shown through the shared figure selection;
// nothing is emitted. The recent figures are stored per user in
// "RecentSeg.ini". Each tool bar owns one; the maps, the subject shown and
// the recent list are shared by both. GUI thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWidget>

class QMenu;
class MyTableWidgetItem;
namespace Ui {
class DxfWidget;
}

// One figure of the catalogue.
struct DxfSegInfo {
    int id = 0;
    QString imagePath;  // resource path of the preview
    QString dxfPath;    // absolute path of the DXF file
};

// The figures of the subject shown, by id (the display order).
extern QMap<int, DxfSegInfo> g_segInfoMap;
// The display names of all 178 figures, in the GB2312 code page.
extern QMap<int, QByteArray> g_segNameMap;
// The subject shown (SegSubject), shared by both libraries.
extern int g_segSubject;

class DxfSegWidget : public QWidget {
    Q_OBJECT
public:
    explicit DxfSegWidget(QWidget* parent);
    ~DxfSegWidget() override;

    // Reloads g_segInfoMap for g_segSubject and relabels the subject button.
    void ReloadSubject();
    // Rebuilds the catalogue table; with preselect the first figure becomes
    // the board's pending figure.
    void FillSegTable(bool preselect);
    void FillRecentTable();

    void SaveRecentSegs();
    // Reads the current user's recent figures; entries that are damaged or
    // point outside the "SEG" folder are skipped and logged.
    void LoadRecentSegs();

    // Add the figures of one subject to g_segInfoMap (not cleared here).
    static void LoadMathSegs();
    static void LoadPhysicsSegs();
    static void LoadChemistrySegs();
    static void LoadGeographySegs();
    // Fills g_segNameMap once per process.
    static void InitSegNames();
    // The display name of a figure, empty when it has none.
    static QString SegName(int id);

    int currentSegId() const { return m_curSegId; }

public slots:
    void on_Math();
    void on_Physics();
    void on_Chemistry();
    void on_Geography();
    void on_openMenu();

private:
    void OnSegClicked(MyTableWidgetItem* cell);
    void OnRecentSegClicked(MyTableWidgetItem* cell);
    // Steps shared by both kinds of pick: tool, board slot, current figure,
    // the figure at the front of the recent list.
    void TakePick(MyTableWidgetItem* cell);
    void SwitchSubject(int subject);
    void SetUpTable(class QTableWidget* table);
    void BuildMenu();

    Ui::DxfWidget* m_ui;
    QMenu* m_menu = nullptr;
    int m_curSegId = 0;
};
