#pragma once

// The watermark schemes as the scheme dialogs edit them: the settings dialog
// keeps the list and implements this; the dialogs reach it through
// GetMarkSchemes at each step, so that a settings dialog closed meanwhile is
// never touched. GUI thread.

#include <QString>

#include <functional>
#include <string>

class IMarkSchemes {
public:
    // Each edit returns at once and reports its end once, later, on the GUI
    // thread: done when the platform took it.
    using MarkEditFinished = std::function<void(bool done)>;
    virtual void addTextMark(int transparency, const std::string& text, const std::string& color, int fontType,
                             int fontSize, bool isBold, MarkEditFinished finished = {}) = 0;
    virtual void addImageMark(int transparency, const std::string& path, MarkEditFinished finished = {}) = 0;
    virtual void updateTextMark(int index, int transparency, const std::string& text, const std::string& color,
                                int fontType, int fontSize, bool isBold, MarkEditFinished finished = {}) = 0;
    virtual void updateImageMark(int index, int transparency, const std::string& path,
                                 MarkEditFinished finished = {}) = 0;
    virtual bool deleteWaterMark(int index, MarkEditFinished finished = {}) = 0;
    // Redraws the scheme cards from the list.
    virtual void RefreshMarkList() = 0;
    virtual void SetMarkImageSize(int index, int width, int height) = 0;
    // The grey mask over the settings while a scheme dialog is open.
    virtual void HideMask() = 0;

protected:
    ~IMarkSchemes() = default;
};

// The schemes of the settings dialog; null while there is none.
IMarkSchemes* GetMarkSchemes();

// The image folder of the schemes' pictures (the per-user data folder's
// "WaterMark", made with its parents). dir stays as it was when the data
// folder cannot be made.
void GetMarkImageDir(QString& dir);
