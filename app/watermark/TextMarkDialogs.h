#pragma once

// The twin dialogs that compose a text watermark scheme: TextMarkAddDialog
// creates one, TextMarkSetDialog edits or deletes the scheme at an index of
// the settings dialog's list. Both preview the text in a 245 x 245 square and
// hand the chosen values to the settings dialog. GUI thread.

#include <QPoint>
#include <QString>

#include <string>

#include "app/settings/MarkSchemes.h"
#include "app/widgets/FramelessDialog.h"

class AutoTimer;
class CancelTipDialog;
class DeleteMarkDialog;
class MarkReplyWait;
class QAbstractButton;
class QButtonGroup;
class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;

// Form, preview and rules the two dialogs share.
class TextMarkDialog : public FramelessDialog {
    Q_OBJECT
public:
    // Ends the dialog together with its open tip; the settings mask goes.
    virtual void CloseAll() = 0;

    // The stored code of the checked swatch.
    std::string checkedColor() const;
    int fontTypeIndex() const { return fontType; }

    // The text with a line feed before each character that would make its
    // line wider than width in font.
    static QString WrapText(const QString& text, const QFont& font, int width);
    // A save handed to the settings dialog is not answered yet.
    bool IsSaving() const;

    QWidget* centralWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* mainWidget = nullptr;
    QWidget* markWidget = nullptr;
    QLabel* markLabel = nullptr;
    QLineEdit* lineEdit = nullptr;
    QLabel* textNumLabel = nullptr;
    QPushButton* fontTypeButton = nullptr;
    QPushButton* fontSizeButton = nullptr;
    QLabel* btnIcon = nullptr;
    QLabel* btnIcon_2 = nullptr;
    QRadioButton* BoldRadioButton = nullptr;
    QWidget* colorWidget = nullptr;
    QRadioButton* BlackRadioButton = nullptr;
    QRadioButton* WhiteRadioButton = nullptr;
    QRadioButton* RedRadioButton = nullptr;
    QRadioButton* BlueRadioButton = nullptr;
    QRadioButton* GreenRadioButton = nullptr;
    QRadioButton* OrangeRadioButton = nullptr;
    QLabel* checkLabel = nullptr;
    QSlider* horizontalSlider = nullptr;
    QLabel* transLabel = nullptr;
    QPushButton* saveButton = nullptr;
    // "取消" in the add dialog, "删除" in the edit dialog.
    QPushButton* secondButton = nullptr;

    QMenu* fontTypeMenu = nullptr;
    QMenu* fontSizeMenu = nullptr;

protected:
    TextMarkDialog(QWidget* parent, bool editForm);
    ~TextMarkDialog() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Recolours the preview from the swatch and the opacity.
    void Restyle();
    // Sets the font of the chosen family, size and weight on the preview and
    // wraps its text again.
    void ApplyFont();
    // Selects the swatch of a stored code; anything else selects black.
    void SelectColor(const std::string& code);
    // Runs tip centred over this dialog.
    void RunCentred(FramelessDialog* tip);

    int fontType = 0;
    bool saveEnabled = true;
    QButtonGroup* colorGroup = nullptr;

private slots:
    void on_fontSimHei();
    void on_fontSimSun();
    void on_fontMicrosoftYaHei();
    void on_fontKaiTi();
    void on_fontSize12();
    void on_fontSize14();
    void on_fontSize18();
    void on_fontSize24();
    void on_fontSize36();
    void on_transChanged(int value);
    void on_lineEditChanged(QString str);
    void on_textBoldChanged(bool isBold);
    void on_ColorRadioClicked(QAbstractButton* button);
    void on_ColorRadioClicked(int id);
    void on_openFontTypeMenu();
    void on_closeFontTypeMenu();
    void on_openFontSizeMenu();
    void on_closeFontSizeMenu();
    void on_saveTextMark();
    void on_typeTimerUpDate();
    void on_sizeTimerUpDate();

private:
    // The values go to the settings dialog; finished runs once the platform
    // answered (or did not in time).
    virtual void SaveScheme(IMarkSchemes* settings, int transparency, const std::string& text,
                            const std::string& color, int fontSize, bool isBold,
                            IMarkSchemes::MarkEditFinished finished) = 0;
    void BuildForm(bool editForm);
    QMenu* BuildMenu(const QStringList& entries);
    void ChooseFont(int type);
    void ChooseSize(const char* size);
    void SetMenuButtonLook(QPushButton* button, QLabel* arrow, bool open);

    bool typeMenuGuard = false;
    bool sizeMenuGuard = false;
    AutoTimer* typeMenuTimer = nullptr;
    AutoTimer* sizeMenuTimer = nullptr;
    MarkReplyWait* saveWait = nullptr;
    const int titleMargin = 50;
};

class TextMarkAddDialog : public TextMarkDialog {
    Q_OBJECT
public:
    explicit TextMarkAddDialog(QWidget* parent);
    ~TextMarkAddDialog() override;
    // Back to "这里是水印", 黑体 14, not bold, black, 100 %.
    void ResetDialog();
    void CloseAll() override;
    CancelTipDialog* cancelTip() const { return m_cancelTip; }

private slots:
    void on_cancelAddMark();

private:
    void SaveScheme(IMarkSchemes* settings, int transparency, const std::string& text, const std::string& color,
                    int fontSize, bool isBold, IMarkSchemes::MarkEditFinished finished) override;

    CancelTipDialog* m_cancelTip = nullptr;
};

class TextMarkSetDialog : public TextMarkDialog {
    Q_OBJECT
public:
    explicit TextMarkSetDialog(QWidget* parent);
    ~TextMarkSetDialog() override;
    // Loads the scheme at index of the settings dialog's list; text is in the
    // local 8-bit code page.
    void SetMarkInfo(int index, int transparency, const std::string& text, const std::string& color, int fontType,
                     int fontSize, bool isBold);
    void CloseAll() override;
    int markIndex() const { return m_markIndex; }
    DeleteMarkDialog* deleteTip() const { return m_deleteTip; }

private slots:
    void on_deleteAddMark();
    void on_closeDialog();

private:
    void SaveScheme(IMarkSchemes* settings, int transparency, const std::string& text, const std::string& color,
                    int fontSize, bool isBold, IMarkSchemes::MarkEditFinished finished) override;

    DeleteMarkDialog* m_deleteTip = nullptr;
    int m_markIndex = -1;
};

// The instances, or null before they exist.
QWidget* GetTextMarkAddDialog();
QWidget* GetTextMarkSetDialog();
