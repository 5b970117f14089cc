/*
 * Builds the settings dialog, fills its pages for each opening and gives the rest of the program
 * its saved values. The constructor makes the single shared instance reachable, wires the controls
 * and then requests the schemes and the user settings, whose replies arrive later through a shared
 * life record that the destructor clears. InitSettingValues must run before each showing: it
 * copies saved values into the controls and the working copies, so edits from a cancelled opening
 * are dropped. The methods belong to the GUI thread, except the highlight getters and the loaded
 * check, which read atomics.
 */
#include "app/settings/SetDialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>

#include "app/core/StringHelpers.h"
#include "app/portal/LoginResources.h"
#include "app/record/RecordUiLinks.h"
#include "app/settings/HotkeyTips.h"
#include "app/settings/SettingsHost.h"
#include "app/settings/Ui_SetDialog.h"
#include "app/widgets/DynamicShowMicLabel.h"
#include "app/widgets/MarkFormParts.h"
#include "app/widgets/WidgetsResources.h"

// Bare digits without "#", because GetLightQColor cuts them by position into three pairs. The
// order is part of the saved settings: the stored colour number is an index into this list, so new
// colours belong at the end. The extern declaration in the header gives this const object external
// linkage.
const QStringList g_highlightColorList = {QStringLiteral("ff0000"), QStringLiteral("0000ff"),
                                          QStringLiteral("00ff00"), QStringLiteral("ffff00")};

namespace {

// Set by the constructor and cleared by the destructor, without a lock, so it is to be read on the
// GUI thread only.
SetDialog* g_pSetDialog = nullptr;

// Style template for a quality button: %1 is the text colour, %2 the unchecked picture, %3 the
// picture under the mouse. A disabled button gets the same picture for %2 and %3, so that hovering
// shows no change.
const char kQualityLook[] =
    "QRadioButton{spacing: 2px; color: %1; font-size: 14px; font-family: \"Microsoft YaHei\";}"
    "QRadioButton::indicator{width: 24px; height: 24px; padding-top: 2px;}"
    "QRadioButton::indicator:unchecked{image: url(%2);}"
    "QRadioButton::indicator:unchecked:hover{image: url(%3);}"
    "QRadioButton::indicator:checked{image: url(:/micro_widget/images/img_select_sel.png);}";

}  // namespace

SetDialog* GetSetDialog() { return g_pSetDialog; }

// The conversion to the second base class keeps a null pointer null, so callers can test the
// result as they would GetSetDialog's.
IMarkSchemes* GetMarkSchemes() { return g_pSetDialog; }

// The dialog's pictures live in the program's static library.
static void InitSetDialogResources() {
    // The linker can drop the registration of resources in a static library, so it is asked for by
    // name here. Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function is
    // static at file scope instead of sitting in the unnamed namespace above.
    Q_INIT_RESOURCE(settings_images);
    InitLoginResources();
    InitWidgetsResources();
}

// Saved and working hot keys start out equal, so the dialog has usable keys before the user
// settings arrive and also when that request fails.
SetDialog::SetDialog(QWidget* parent, ISettingsHost* host, IMarkBoard* board)
    : FramelessDialog(parent),
      ui(std::make_unique<Ui_SetDialog>()),
      m_host(host),
      m_life(std::make_shared<Life>()),
      m_hotkeyStart(QStringLiteral("Ctrl+B")),
      m_editHotkeyStart(QStringLiteral("Ctrl+B")),
      m_hotkeyWhiteBoard(QStringLiteral("Ctrl+E")),
      m_editHotkeyWhiteBoard(QStringLiteral("Ctrl+E")),
      m_hotkeyCamera(QStringLiteral("Ctrl+N")),
      m_editHotkeyCamera(QStringLiteral("Ctrl+N")) {
    // Comes before setupUi, so that the pictures are registered by the time widgets and style
    // sheets name them.
    InitSetDialogResources();
    ui->setupUi(this);
    // Set before the requests below are sent, since a reply finds the dialog through this record.
    m_life->dialog = this;
    g_pSetDialog = this;
    // The reader looks the dialog up at each call instead of capturing this, so it gives false
    // once the pointer is cleared.
    SetSetDialogVisibleReader([]() {
        SetDialog* dialog = GetSetDialog();
        return dialog && dialog->isVisible();
    });
    // Frameless, translucent, the shadow on the panel; dragged by the title
    // strip, Escape is swallowed by the base.
    SetPanel(ui->centralWidget, 5, kWindowShadow);
    SetDragArea(DragArea::Band, ui->titleWidget);
    SetDragsWithLeftButtonAlone(true);
    setWindowModality(Qt::WindowModal);
    SetMaskWidget(ui->maskWidget);
    ui->maskWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The schemes' opacity cannot be shown while no compositing manager runs.
    AddOpacityNote(ui->tabWaterMark, 20, 236, 400);
    SetMarkBoard(board);
    InitConnections();
    InitMarkSlots();
    // The count and both flags are reset before the two requests go out; resetting them afterwards
    // could wipe out the result of a quick reply and leave IsServerDataLoaded false for good. The
    // card slots are set up earlier for the same reason: the scheme reply draws into them.
    m_selectedMarkCount = 0;
    m_marksLoaded.store(false, std::memory_order_release);
    m_usrSettingsLoaded.store(false, std::memory_order_release);
    GetWaterMarks();
    GetUsrSettings();
    if (!m_hotkeyFailedDialog) m_hotkeyFailedDialog = new HotkeyFailedDialog(this);
}

SetDialog::~SetDialog() {
    if (m_hotkeyFailedDialog) {
        m_hotkeyFailedDialog->deleteLater();
        m_hotkeyFailedDialog = nullptr;
    }
    {
        // Waits for a reply that is holding the lock to finish with the dialog; replies that come
        // later find null. The record itself outlives the dialog for as long as a reply shares it.
        std::lock_guard<std::mutex> hold(m_life->lock);
        m_life->dialog = nullptr;
    }
    // When a newer dialog has been constructed meanwhile, the pointer and the reader belong to
    // that one and stay.
    if (g_pSetDialog == this) {
        g_pSetDialog = nullptr;
        SetSetDialogVisibleReader(nullptr);
    }
}

void SetDialog::SetMarkBoard(IMarkBoard* board) {
    // Without this, a second call would leave the former frame connected as well. On the first
    // call the connection is empty and nothing happens.
    disconnect(m_markEditLink);
    m_markBoard = MarkBoardRef(board);
    // An edited selected scheme is shown anew on the frame.
    if (board) {
        // The frame's widget is the context object, so the connection ends when either the dialog
        // or the frame is destroyed. The board is fetched again at each signal because the
        // reference reads as null after the frame is gone.
        m_markEditLink = connect(this, &SetDialog::selectedMarkEdit, board->MarkBoardWidget(), [this]() {
            if (IMarkBoard* current = m_markBoard.get()) current->ShowSelectedMarks();
        });
    }
}

void SetDialog::InitConnections() {
    for (QLabel* label : {ui->markTextLabel, ui->markTextLabel_2, ui->markTextLabel_3, ui->markTextLabel_4}) {
        label->setScaledContents(true);
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->markButton, ui->markButton_2, ui->markButton_3, ui->markButton_4, ui->addTextButton,
             ui->addImageButton, ui->markSelButton, ui->markSelButton_2, ui->markSelButton_3, ui->markSelButton_4,
             ui->tabWidget->tabBar(), ui->closeButton, ui->saveButtonWatermark, ui->saveButtonOutput,
             ui->saveButtonMouseset, ui->saveButtonHotkey, ui->saveButtonHideMini, ui->saveButtonRtmp,
             ui->cancelButtonWatermark, ui->cancelButtonOutput, ui->cancelButtonMouseset, ui->cancelButtonHotkey,
             ui->cancelButtonHideMini, ui->cancelButtonRtmp, ui->comboBox, ui->StEdRadioButton,
             ui->WhiteBoardRadioButton, ui->CameraRadioButton}) {
        widget->setCursor(Qt::PointingHandCursor);
    }
    // These labels and icons serve as decoration for the controls; letting the mouse through means
    // that a click on one reaches the widget beneath it.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->tagWatermarkLabel, ui->iconWatermarkLabel, ui->tagOutputLabel, ui->iconOutputLabel,
             ui->tagMousesetLabel, ui->iconMousesetLabel, ui->tagHotkeyLabel, ui->iconHotkeyLabel,
             ui->tagHideMiniLabel, ui->iconHideMiniLabel, ui->tagRtmpTabLabel, ui->iconRtmpTabLabel,
             ui->hoykeyCombIcon, ui->StEdLabel, ui->hotkeyStEdLabel, ui->WhiteBoardLabel, ui->hotkeyWhiteBoardLabel,
             ui->CameraLabel, ui->hotkeyCameraLabel}) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Creates m_colorGroup, which InitSettingValues uses without a null check.
    InitColorGroup();

    connect(ui->closeButton, &QPushButton::clicked, this, &SetDialog::on_closeSettings);
    for (QPushButton* cancel : {ui->cancelButtonWatermark, ui->cancelButtonOutput, ui->cancelButtonMouseset,
                                ui->cancelButtonHotkey, ui->cancelButtonHideMini, ui->cancelButtonRtmp}) {
        connect(cancel, &QPushButton::clicked, this, &SetDialog::on_closeSettings);
    }
    for (QPushButton* save : {ui->saveButtonWatermark, ui->saveButtonOutput, ui->saveButtonMouseset,
                              ui->saveButtonHotkey, ui->saveButtonHideMini, ui->saveButtonRtmp}) {
        connect(save, &QPushButton::clicked, this, &SetDialog::on_saveSettings);
    }
    connect(this, &SetDialog::selectedMarksChanged, this, &SetDialog::on_showSelectedMarks);
    connect(ui->addTextButton, &QPushButton::clicked, this, &SetDialog::on_addTextMark);
    connect(ui->changeDirButton, &QPushButton::clicked, this, &SetDialog::on_changeVideoDir);
    // toggled, valueChanged and currentTextChanged also fire when code changes the control, so
    // these slots run while InitSettingValues fills the pages. The clicked connections answer the
    // user only.
    connect(ui->highlightRadioButton, &QRadioButton::toggled, this, &SetDialog::on_hasHighlightChanged);
    connect(ui->horizontalSlider, &QSlider::valueChanged, this, &SetDialog::on_transChanged);
    connect(ui->checkBoxCtrl, &QCheckBox::clicked, this, &SetDialog::on_CtrlBtnClicked);
    connect(ui->checkBoxShift, &QCheckBox::clicked, this, &SetDialog::on_ShiftBtnClicked);
    connect(ui->checkBoxAlt, &QCheckBox::clicked, this, &SetDialog::on_AltBtnClicked);
    connect(ui->comboBox, &QComboBox::currentTextChanged, this, &SetDialog::on_hotkeyTextEdited);
    connect(ui->StEdRadioButton, &QRadioButton::clicked, this, &SetDialog::on_StEdRadioButtonClick);
    connect(ui->WhiteBoardRadioButton, &QRadioButton::clicked, this, &SetDialog::on_WhiteBoardRadioButtonClick);
    connect(ui->CameraRadioButton, &QRadioButton::clicked, this, &SetDialog::on_CameraRadioButtonClick);
    connect(ui->addImageButton, &QPushButton::clicked, this, &SetDialog::on_addImageMark);
    // Both arrays are in card order: position i is the slot index passed to ToggleMarkSelection
    // and EditMark, so the third card's buttons pass 2.
    const QPushButton* selButtons[] = {ui->markSelButton, ui->markSelButton_2, ui->markSelButton_3,
                                       ui->markSelButton_4};
    const QPushButton* editButtons[] = {ui->markButton, ui->markButton_2, ui->markButton_3, ui->markButton_4};
    for (int i = 0; i < 4; ++i) {
        connect(selButtons[i], &QPushButton::clicked, this, [this, i]() { ToggleMarkSelection(i); });
        connect(editButtons[i], &QPushButton::clicked, this, [this, i]() { EditMark(i); });
    }

    for (QObject* watched : std::initializer_list<QObject*>{ui->addTextButton, ui->addImageButton, ui->closeButton,
                                                            ui->rtmpUrlLineEdit}) {
        watched->installEventFilter(this);
    }
    // The combo box's built-in delegate can ignore style sheet rules for its items; a
    // QStyledItemDelegate follows them.
    ui->comboBox->setItemDelegate(new QStyledItemDelegate(ui->comboBox));
    // The list's window is a separate top-level widget, so it needs its own flags to lose the
    // system frame and shadow, and its own translucency for corners left unpainted to show
    // through.
    if (QWidget* popup = ui->comboBox->view()->window()) {
        popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        popup->setAttribute(Qt::WA_TranslucentBackground);
    }
    InitRtmpTest();
}

void SetDialog::InitSettingValues(const QString& videoPath, int qualityIndex, bool hwEncoderAvailable) {
    QFont font;
    font.setPixelSize(14);
    // The line edit may hold a shortened path, so the folder must be taken from m_videoPath or
    // m_chosenVideoPath and never read back from the control.
    ui->videosLineEdit->setText(QFontMetrics(font).elidedText(videoPath, Qt::ElideRight, 325));
    ui->videosLineEdit->setToolTip(videoPath);
    m_videoPath = videoPath;
    m_chosenVideoPath = videoPath;

    // An index outside 0 to 2 leaves the buttons as they are, yet is still kept in
    // m_recordQuality.
    if (qualityIndex == 0) {
        ui->originalRadioButton->setChecked(true);
    } else if (qualityIndex == 1) {
        ui->highRadioButton->setChecked(true);
    } else if (qualityIndex == 2) {
        ui->standardRadioButton->setChecked(true);
    }
    m_recordQuality = qualityIndex;

    ui->originalRadioButton->setEnabled(hwEncoderAvailable);
    if (hwEncoderAvailable) {
        ui->originalRadioButton->setStyleSheet(QString::fromLatin1(kQualityLook).arg(
            QStringLiteral("white"), QStringLiteral(":/micro_widget/images/img_select_nor.png"),
            QStringLiteral(":/micro_widget/images/img_select_hover.png")));
    } else {
        ui->originalRadioButton->setStyleSheet(QString::fromLatin1(kQualityLook).arg(
            QStringLiteral("rgb(107, 107, 107)"), QStringLiteral(":/micro_widget/images/img_select_dis.png"),
            QStringLiteral(":/micro_widget/images/img_select_dis.png")));
    }

    // The highlight page shows the saved values. The switch is set either
    // way: a switch left on by a cancelled opening would otherwise disagree
    // with the saved value.
    const int lightColor = GetLightColor();
    // Button ids in the group are the colour index plus 11: the default colour 3, yellow, is
    // button 14. An index without a button leaves the checked one alone. The slot is called
    // directly because setChecked does not emit clicked.
    if (QAbstractButton* button = m_colorGroup->button(lightColor + 11)) button->setChecked(true);
    on_ColorRadioClicked(lightColor + 11);
    ui->horizontalSlider->setValue(GetLightTrans());
    ui->highlightRadioButton->setChecked(GetUseHighlight());

    // Assigned after the controls are set, so that the saved values win over anything the
    // controls' change slots wrote into the working copies.
    m_editUseHighlight = GetUseHighlight();
    m_editLightColor = lightColor;
    m_editLightTrans = GetLightTrans();
    ShowHighlightEnabled();
    ShowColorSelection();
    ui->transLabel->setText(QStringLiteral("%1%").arg(m_editLightTrans));
    m_editHotkeyStart = m_hotkeyStart;
    m_editHotkeyWhiteBoard = m_hotkeyWhiteBoard;
    m_editHotkeyCamera = m_hotkeyCamera;

    ShowHotkeyInRow(ui->hotkeyStEdLabel, m_editHotkeyStart);
    ShowHotkeyInRow(ui->hotkeyWhiteBoardLabel, m_editHotkeyWhiteBoard);
    ShowHotkeyInRow(ui->hotkeyCameraLabel, m_editHotkeyCamera);
    // One editor serves all three hot keys, so it is loaded with the key of whichever row is
    // checked.
    if (ui->StEdRadioButton->isChecked()) {
        LoadHotkeyEditor(m_hotkeyStart);
    } else if (ui->WhiteBoardRadioButton->isChecked()) {
        LoadHotkeyEditor(m_hotkeyWhiteBoard);
    } else if (ui->CameraRadioButton->isChecked()) {
        LoadHotkeyEditor(m_hotkeyCamera);
    }
    ShowStartHotkey();

    m_hideMiniWidget = m_host && m_host->IsHideMiniWidget();
    ui->checkBoxHideMini->setChecked(m_hideMiniWidget);
    if (!ui->rtmpUrlLineEdit->isEnabled()) ui->rtmpUrlLineEdit->setEnabled(true);
    ui->rtmpUrlLineEdit->setText(m_host ? AnsiToQString(m_host->GetStreamingAddress().toStdString()) : QString());
}

void SetDialog::SetCurrentTab(int index) { ui->tabWidget->setCurrentIndex(index); }

int SetDialog::GetCurrentTab() const { return ui->tabWidget->currentIndex(); }

// Closes the hot-key failure dialog first if it is open, then takes the same path as the close and
// cancel buttons.
void SetDialog::CloseSettings() {
    if (m_hotkeyFailedDialog && m_hotkeyFailedDialog->isVisible()) m_hotkeyFailedDialog->close();
    on_closeSettings();
}

void SetDialog::HideMask() { HideMaskWidget(); }

// The acquire loads pair with the release stores, so a thread that gets true also sees what was
// written before the flags were set. The replies may come in either order.
bool SetDialog::IsServerDataLoaded() const {
    return m_marksLoaded.load(std::memory_order_acquire) && m_usrSettingsLoaded.load(std::memory_order_acquire);
}

QColor SetDialog::GetLightQColor() const {
    // Read once into a local, so that the range check and the look-up use the same value even if
    // another thread reads or the setting changes in between. Index 3 picks "ffff00" and gives
    // 255, 255, 0; index 7 falls back to 0, red.
    const int lightColor = GetLightColor();
    const int index = lightColor >= 0 && lightColor < g_highlightColorList.size() ? lightColor : 0;
    const QString digits = g_highlightColorList.at(index);
    return QColor(digits.midRef(0, 2).toInt(nullptr, 16), digits.midRef(2, 2).toInt(nullptr, 16),
                  digits.midRef(4, 2).toInt(nullptr, 16), 255);
}

// Swaps hover pictures and clears the address test result without consuming anything: each event
// goes on to the base class, so the watched widgets still behave normally.
bool SetDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const auto look = [](QWidget* widget, const char* path) {
        widget->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(path)));
    };
    if (watched == ui->addTextButton) {
        if (type == QEvent::Enter) look(ui->addTextLabel, ":/watermark/images/setting_watermark_icon_word_sel.png");
        if (type == QEvent::Leave) look(ui->addTextLabel, ":/watermark/images/icon_watermark_upload_txt.png");
    } else if (watched == ui->addImageButton) {
        if (type == QEvent::Enter) look(ui->addImageLabel, ":/watermark/images/setting_watermark_icon_pic_sel.png");
        if (type == QEvent::Leave) look(ui->addImageLabel, ":/watermark/images/icon_watermark_upload_pic.png");
    } else if (watched == ui->closeButton) {
        if (type == QEvent::Enter) look(ui->closeButton, ":/title_bar/images/index_icon_colse_sel.png");
        // FocusOut counts as well as Leave, so the close button also returns to its normal picture
        // when it loses focus without the mouse leaving it.
        if (type == QEvent::Leave || type == QEvent::FocusOut) {
            look(ui->closeButton, ":/title_bar/images/index_icon_colse.png");
        }
    } else if (watched == ui->rtmpUrlLineEdit) {
        // A shown result belongs to the address that was tested, so it disappears as soon as the
        // user returns to the field.
        if (type == QEvent::FocusIn && ui->rtmpMsglabel->isVisible()) HideRtmpTestResult();
    }
    return QDialog::eventFilter(watched, event);
}

void SetDialog::mousePressEvent(QMouseEvent* event) {
    // A press on the dialog's background takes the focus from the address field; clicking the
    // field again then brings the FocusIn that eventFilter waits for. The base still gets the
    // press, which it needs for dragging.
    if (event->button() == Qt::LeftButton) ui->rtmpUrlLineEdit->clearFocus();
    FramelessDialog::mousePressEvent(event);
}
