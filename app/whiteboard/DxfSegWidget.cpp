/*
 * Lets the user pick a figure from a grid for one subject or from a short table of recently used
 * ones. Both tables hold cell widgets that carry the figure's id, picture path and DXF path. The
 * subject grid is built from g_segInfoMap, so a subject has to be loaded before FillSegTable. A
 * click in either table goes through TakePick, which makes the figure the current tool, stores it
 * for the board shown and puts it at the front of g_recentSegList; the list is then saved and the
 * other table rebuilt. The list owns its records, and the tables show copies.
 */
#include "app/whiteboard/DxfSegWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>

#include <memory>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/UserInfo.h"
#include "app/whiteboard/SegCatalogue.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"
#include "app/widgets/MyTableWidgetItem.h"
#include "platform/text/GbkCodec.h"

namespace Ui {

// Form "DxfWidget".
class DxfWidget {
public:
    QWidget* DxfPaintWidget;
    QLabel* TextLabel;
    QTableWidget* recentWidget;
    QPushButton* pushButton;
    QTableWidget* tableWidget;

    void setupUi(QWidget* form) {
        if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("DxfWidget"));
        form->resize(170, 331);
        form->setWindowTitle(QCoreApplication::translate("DxfWidget", "Form"));

        QFont font(QStringLiteral("微软雅黑"));
        font.setPointSize(11);

        DxfPaintWidget = new QWidget(form);
        DxfPaintWidget->setObjectName(QStringLiteral("DxfPaintWidget"));
        DxfPaintWidget->setGeometry(0, 0, 170, 331);
        DxfPaintWidget->setMaximumSize(200, 593);
        // The selector matches the object name set above, so renaming the widget would lose the
        // border and background. It also keeps the frame from being inherited by the child
        // widgets.
        DxfPaintWidget->setStyleSheet(QStringLiteral(
            "QWidget#DxfPaintWidget{background-color: rgb(70, 70, 70);border-color: rgb(255, 255, 255);"
            "border-style: solid;border-width: 1px;border-radius: 5px;}"));

        TextLabel = new QLabel(DxfPaintWidget);
        TextLabel->setObjectName(QStringLiteral("TextLabel"));
        TextLabel->setGeometry(16, 9, 71, 21);
        TextLabel->setFont(font);
        TextLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
        TextLabel->setText(QCoreApplication::translate("DxfWidget", "最近使用"));

        recentWidget = new QTableWidget(DxfPaintWidget);
        recentWidget->setObjectName(QStringLiteral("recentWidget"));
        // The height of 80 fits two rows of the 40 pixels that SetUpTable gives a row.
        recentWidget->setGeometry(5, 37, 160, 80);
        recentWidget->setRowCount(2);
        recentWidget->setColumnCount(4);

        pushButton = new QPushButton(DxfPaintWidget);
        pushButton->setObjectName(QStringLiteral("pushButton"));
        pushButton->setGeometry(10, 129, 90, 24);
        pushButton->setFont(font);
        pushButton->setStyleSheet(QStringLiteral(
            "QPushButton{color: rgb(255, 255, 255);text-align: left;background-color: rgb(70, 70, 70);"
            "border: none;}QPushButton:hover{background-color: rgb(102, 102, 102);}"));
        pushButton->setText(QCoreApplication::translate("DxfWidget", " 数学图形"));

        tableWidget = new QTableWidget(DxfPaintWidget);
        tableWidget->setObjectName(QStringLiteral("tableWidget"));
        tableWidget->setGeometry(5, 160, 160, 160);
        tableWidget->setColumnCount(4);
    }
};

}  // namespace Ui

namespace {

const char kTableStyle[] =
    "QTableWidget{color: rgb(204, 204, 204);selection-color: rgb(10, 158, 242);"
    "selection-background-color: rgb(70, 70, 70);background-color: transparent;border: none;}";

const char kScrollBarStyle[] =
    "QScrollBar:vertical{width: 8px;background: #383838;margin: 0px;border: none;}"
    "QScrollBar::handle:vertical{background: #464646;border-radius: 3px;min-height: 20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height: 0px;border: none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background: none;}";

// The record has no parent. It belongs to the caller until a table, the recent list or a pending
// slot takes it.
MyTableWidgetItem* NewRecord(int id, const QString& imagePath, const QString& dxfPath) {
    auto* record = new MyTableWidgetItem;
    record->setSymbolId(id);
    record->setImagePath(imagePath);
    record->setDxfPath(dxfPath);
    return record;
}

// The board shown: whiteboard first, then the doodle layer.
void SetShownBoardSlot(int id, const QString& dxfPath) {
    // With both flags on, the whiteboard alone gets the figure; with neither on, nothing is
    // stored.
    if (g_whiteBoardOn) {
        g_whiteBoardSegId = id;
        g_whiteBoardSegPath = dxfPath;
    } else if (g_doodleOn) {
        g_doodleSegId = id;
        g_doodleSegPath = dxfPath;
    }
}

// The record becomes the pending figure of the board shown; dropped when
// neither board is.
void SetShownBoardPending(MyTableWidgetItem* record) {
    // Takes ownership of the record in every case, so the caller must not use it afterwards.
    MyTableWidgetItem** pending = g_whiteBoardOn ? &g_whiteBoardPendingSeg
                                  : g_doodleOn   ? &g_doodlePendingSeg
                                                 : nullptr;
    if (!pending) {
        delete record;
        return;
    }
    // The slot owns its record, so the previous one is freed before the pointer is replaced.
    delete *pending;
    *pending = record;
}

// qDeleteAll leaves the dead pointers in the list, so clear has to follow.
void ClearRecentList() {
    qDeleteAll(g_recentSegList);
    g_recentSegList.clear();
}

QString CurrentUserId() { return QString::fromStdString(plat::GbkToUtf8(CUserInfo::Instance().GetUserId())); }

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// Whether a stored DXF path names an existing file inside the "SEG" folder.
bool InSegFolder(const QString& path, const QString& segFolder) {
    // The folder path is empty when the folder does not exist. Without this test the prefix below
    // would be a bare "/", which matches other absolute paths.
    if (segFolder.isEmpty()) return false;
    // Resolves links and ".." and gives an empty string for a missing file, so "SEG/../other.dxf"
    // is judged by where it really lies.
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling folder such as "SEG2" from passing as "SEG".
    return !file.isEmpty() && QFileInfo(file).isFile() && file.startsWith(segFolder + QLatin1Char('/'));
}

bool IsCataloguePicture(const QString& path) {
    // Built on the first call and kept. It covers the whole catalogue, not just the loaded
    // subject, because the recent list may mix subjects.
    static const QSet<QString> pictures = [] {
        QSet<QString> all;
        for (int g = 0; g < SegGroupCount(); ++g)
            for (int n = 1; n <= SegGroups()[g].count; ++n) all.insert(SegImageResourcePath(SegGroups()[g], n));
        return all;
    }();
    return pictures.contains(path);
}

}  // namespace

DxfSegWidget::DxfSegWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui::DxfWidget) {
    InitWhiteboardResources();
    m_ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));

    SetUpTable(m_ui->recentWidget);
    SetUpTable(m_ui->tableWidget);
    m_ui->recentWidget->setRowCount(2);
    m_ui->recentWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ui->tableWidget->setRowCount(0);
    m_ui->tableWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ui->tableWidget->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));

    // Right-to-left layout puts the arrow icon to the right of the text.
    m_ui->pushButton->setLayoutDirection(Qt::RightToLeft);
    m_ui->pushButton->setIcon(QIcon(QStringLiteral(":/toolbar/images/icon_arrow_sj.png")));
    m_ui->pushButton->setIconSize(QSize(24, 24));
    connect(m_ui->pushButton, &QPushButton::clicked, this, &DxfSegWidget::on_openMenu);

    BuildMenu();
    // Names come first because the recent cells take their tooltips from them, and the list has to
    // be loaded before its table is filled. The subject grid stays empty until ReloadSubject and
    // FillSegTable are called.
    InitSegNames();
    LoadRecentSegs();
    FillRecentTable();
}

// Frees only the helper object with the pointers; the widgets are children of this one and go with
// it.
DxfSegWidget::~DxfSegWidget() { delete m_ui; }

void DxfSegWidget::SetUpTable(QTableWidget* table) {
    table->setStyleSheet(QString::fromLatin1(kTableStyle));
    table->setColumnCount(4);
    // The header's own minimum follows its font and would widen the columns.
    table->horizontalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setMinimumSectionSize(1);
    for (int c = 0; c < 4; ++c) table->setColumnWidth(c, 35);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(40);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setMouseTracking(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void DxfSegWidget::BuildMenu() {
    m_menu = new QMenu(this);
    // Frameless and translucent together let the rounded corners of the style sheet show without a
    // square window behind them.
    m_menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    m_menu->setStyleSheet(QStringLiteral(
        " QMenu{ font: 12pt;background-color: #ffffff; border: 1px solid #d9d9d9;border-radius: 5px; }"
        "QMenu::item{color: #333333;background-color: transparent;padding: 6px 20px;margin: 0px 0px;}"
        "QMenu::item:selected{color:#ffffff; background-color: #0298ee;}"));
    m_menu->addAction(QStringLiteral("  数学  "), this, &DxfSegWidget::on_Math);
    m_menu->addAction(QStringLiteral("  化学  "), this, &DxfSegWidget::on_Chemistry);
    m_menu->addAction(QStringLiteral("  物理  "), this, &DxfSegWidget::on_Physics);
    m_menu->addAction(QStringLiteral("  地理  "), this, &DxfSegWidget::on_Geography);
}

namespace {

// Pairs the subject button's text with the loader. load is a plain function pointer, so the
// loaders must remain static members.
struct SubjectLook {
    const char* buttonText;
    void (*load)();
};

SubjectLook LookOf(int subject) {
    switch (subject) {
    case kSegPhysics: return {" 物理图形", &DxfSegWidget::LoadPhysicsSegs};
    case kSegChemistry: return {" 化学图形", &DxfSegWidget::LoadChemistrySegs};
    case kSegGeography: return {" 地理图形", &DxfSegWidget::LoadGeographySegs};
    // Any other value falls back to mathematics, for the text and the loader alike.
    default: return {" 数学图形", &DxfSegWidget::LoadMathSegs};
    }
}

}  // namespace

// Prepares the button text and the map but does not rebuild the grid; the caller follows with
// FillSegTable. The map is cleared first because the loaders add to what is there.
void DxfSegWidget::ReloadSubject() {
    g_segInfoMap.clear();
    // Relies on the subject values lying without gaps between kSegMath and kSegGeography.
    if (g_segSubject < kSegMath || g_segSubject > kSegGeography) g_segSubject = kSegMath;
    const SubjectLook look = LookOf(g_segSubject);
    m_ui->pushButton->setText(QCoreApplication::translate("DxfWidget", look.buttonText));
    look.load();
}

void DxfSegWidget::SwitchSubject(int subject) {
    const SubjectLook look = LookOf(subject);
    m_ui->pushButton->setText(QCoreApplication::translate("DxfWidget", look.buttonText));
    g_segInfoMap.clear();
    look.load();
    // No preselection here: switching the subject keeps the current figure, which is marked again
    // if the new subject contains it.
    FillSegTable(false);
    // Kept globally, so the next ReloadSubject comes back to this subject.
    g_segSubject = subject;
}

void DxfSegWidget::on_Math() { SwitchSubject(kSegMath); }
void DxfSegWidget::on_Physics() { SwitchSubject(kSegPhysics); }
void DxfSegWidget::on_Chemistry() { SwitchSubject(kSegChemistry); }
void DxfSegWidget::on_Geography() { SwitchSubject(kSegGeography); }

void DxfSegWidget::on_openMenu() {
    // This widget is a window of its own, so x() and y() are screen coordinates, and the button's
    // panel sits at its origin. With the form's layout the menu opens 129 + 24 + 5 = 158 pixels
    // below the window's top.
    const QPoint at(x() + m_ui->pushButton->x(), y() + m_ui->pushButton->y() + m_ui->pushButton->height() + 5);
    m_menu->exec(at);
}

void DxfSegWidget::FillSegTable(bool preselect) {
    QTableWidget* table = m_ui->tableWidget;
    table->clear();
    table->setRowCount(0);
    // The first row is made up front, so an empty map leaves one blank row.
    table->insertRow(0);
    int row = 0;
    int column = 0;
    bool first = true;
    for (auto it = g_segInfoMap.cbegin(); it != g_segInfoMap.cend(); ++it) {
        const DxfSegInfo& info = it.value();
        // A row is added when a fifth figure needs it, not when the fourth is placed: nine figures
        // take rows of 4, 4 and 1, and eight leave no blank row behind.
        if (column > 3) {
            column = 0;
            row = table->rowCount();
            table->insertRow(row);
        }
        MyTableWidgetItem* cell = NewRecord(info.id, info.imagePath, info.dxfPath);
        table->setCellWidget(row, column, cell);
        cell->setToolTip(SegName(info.id));
        cell->updateIndicatorStyle();
        // Selects the first figure of the map. The pending slot gets a record of its own, because
        // the cell belongs to the table and goes when the grid is rebuilt.
        if (preselect && first) {
            m_curSegId = info.id;
            cell->setChecked(true);
            g_drawShape = kShapeFigure;
            SetShownBoardSlot(info.id, info.dxfPath);
            SetShownBoardPending(NewRecord(info.id, info.imagePath, info.dxfPath));
        }
        first = false;
        // Marks the current figure again after a rebuild. It also makes the figure tool current
        // and rewrites the board's slot, so refilling the grid is not a pure display step.
        if (m_curSegId == info.id) {
            cell->setChecked(true);
            g_drawShape = kShapeFigure;
            SetShownBoardSlot(info.id, info.dxfPath);
        }
        // Checking a cell above does not emit clicked, so filling the grid adds nothing to the
        // recent list.
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { OnSegClicked(cell); });
        ++column;
    }
}

void DxfSegWidget::FillRecentTable() {
    QTableWidget* table = m_ui->recentWidget;
    // clearContents removes items but not cell widgets, so those are taken out one by one below.
    table->clearContents();
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c) table->removeCellWidget(r, c);
    int row = 0;
    int column = 0;
    for (MyTableWidgetItem* record : qAsConst(g_recentSegList)) {
        if (column > 3) {
            ++row;
            column = 0;
        }
        if (row >= table->rowCount()) break;  // the table shows two rows of four
        // A copy, because the table deletes its cell widgets while the list deletes its own
        // records.
        MyTableWidgetItem* cell = NewRecord(record->symbolId(), record->imagePath(), record->dxfPath());
        cell->setToolTip(SegName(record->symbolId()));
        cell->updateIndicatorStyle();
        table->setCellWidget(row, column, cell);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { OnRecentSegClicked(cell); });
        ++column;
    }
}

void DxfSegWidget::TakePick(MyTableWidgetItem* cell) {
    g_drawShape = kShapeFigure;
    SetShownBoardSlot(cell->symbolId(), cell->dxfPath());
    m_curSegId = cell->symbolId();
    // The list needs its own record, since the cell is deleted when its table is refilled.
    MyTableWidgetItem* record = NewRecord(cell->symbolId(), cell->imagePath(), cell->dxfPath());
    g_recentSegList.prepend(record);
    // Starts at 1 to skip the record just added. With 7, 3, 9 in the list, picking 9 gives 9, 7,
    // 3, 9 and then 9, 7, 3. One older entry at most is removed per pick.
    for (int i = 1; i < g_recentSegList.size(); ++i) {
        if (g_recentSegList[i]->symbolId() == record->symbolId()) {
            delete g_recentSegList.takeAt(i);
            break;
        }
    }
}

void DxfSegWidget::OnSegClicked(MyTableWidgetItem* cell) {
    TakePick(cell);
    // A pick adds at most one entry, so dropping one from the end is enough to hold a list that
    // was within the limit.
    if (g_recentSegList.size() > kRecentSegLimit) delete g_recentSegList.takeLast();
    SaveRecentSegs();
    // Rebuilds the other table, not the one clicked, so the cell whose signal is being handled
    // stays alive.
    FillRecentTable();
}

// The figure normally is in the list already, so its length stays the same and no trimming is
// done. The recent table is not rebuilt here, because that would delete the clicked cell during
// its own signal; the new order shows at the next FillRecentTable.
void DxfSegWidget::OnRecentSegClicked(MyTableWidgetItem* cell) {
    TakePick(cell);
    SaveRecentSegs();
    FillSegTable(false);
}

void DxfSegWidget::SaveRecentSegs() {
    const int n = g_recentSegList.size();
    // Index i in the three arrays describes the same figure, with the most recent pick at 0. An
    // empty list gives arrays of length zero, which is valid.
    std::unique_ptr<QString[]> ids(new QString[size_t(n)]);
    std::unique_ptr<QString[]> images(new QString[size_t(n)]);
    std::unique_ptr<QString[]> files(new QString[size_t(n)]);
    for (int i = 0; i < n; ++i) {
        ids[size_t(i)] = QString::number(g_recentSegList[i]->symbolId());
        images[size_t(i)] = g_recentSegList[i]->imagePath();
        files[size_t(i)] = g_recentSegList[i]->dxfPath();
    }
    RecentSegIni::Instance().Write(CurrentUserId(), n, ids.get(), images.get(), files.get());
}

void DxfSegWidget::LoadRecentSegs() {
    // The list is global and this runs for each new widget, so without clearing, the entries would
    // be doubled.
    ClearRecentList();
    const std::string userId = CUserInfo::Instance().GetUserId();
    // Canonical, because InSegFolder compares it with canonical file paths. A missing folder gives
    // an empty path, and the stored figures are then skipped.
    const QString segFolder =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/SEG")).canonicalPath();
    RecentSegIni& store = RecentSegIni::Instance();
    for (const std::string& section : store.GetSectionNames()) {
        std::wstring storedUser;
        int count = 0;
        RecentSegItem* items = nullptr;
        if (!store.Read(section, &storedUser, &count, &items)) continue;
        // Takes the array over at once, so that it is also freed when the section belongs to
        // another user.
        std::unique_ptr<RecentSegItem[]> owned(items);
        // Compared as GBK bytes, the form in which the current user's id is held.
        if (plat::WideToGbk(storedUser) != userId) continue;
        for (int i = 0; i < count; ++i) {
            const RecentSegItem& item = items[i];
            bool isNumber = false;
            // toInt returns 0 on failure, so the flag is what tells a stored 0 from text that is
            // no number.
            const int id = FromWide(item.dxfId).trimmed().toInt(&isNumber);
            const QString image = FromWide(item.iconPath);
            const QString file = FromWide(item.filePath);
            if (!isNumber) {
                LogWarn("lumo - recent figure %d of section %s skipped: no figure id", i, section.c_str());
                continue;
            }
            // The picture goes into a style sheet: only the catalogue's own pictures.
            if (!IsCataloguePicture(image)) {
                LogWarn("lumo - recent figure %d (id %d) skipped: not a figure picture", i, id);
                continue;
            }
            if (!InSegFolder(file, segFolder)) {
                LogWarn("lumo - recent figure %d (id %d) skipped: no figure file in the SEG folder", i, id);
                continue;
            }
            // Appending keeps the stored order, and the list now owns the record.
            g_recentSegList.append(NewRecord(id, image, file));
        }
    }
}
