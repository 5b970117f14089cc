#pragma once

// A stand-in for the main window where a test builds the lower windows alone:
// the recording frame is the given widget (none without one); the requests
// are counted and the camera button state kept.

#include <QString>
#include <QWidget>

#include "app/widgets/ClipPort.h"
#include "app/widgets/MaskPort.h"
#include "app/widgets/RecordPort.h"

namespace testsupport {

class ShellPortStub : public IMaskPort, public IRecordPort, public IClipPort {
public:
    explicit ShellPortStub(const QWidget* frame = nullptr) : area(frame) {}

    void ShowMaskWidget() override { ++masksShown; }
    void HideMaskWidget() override { ++masksHidden; }
    bool IsCameraOpened() const override { return cameraOpened; }
    void SetCameraButtonState(bool on) override { cameraOpened = on; }
    void CheckAudioDevices() override { ++audioChecks; }
    void ContinueRecordWithoutMic() override { ++withoutMic; }
    void UpdateMarkSettingInfo() override { ++markUpdates; }
    QRect GetRecAreaGeometry() const override { return area ? area->geometry() : QRect(); }
    void AddClipVideoToList(const QString& path) override { added = path; }
    void OpenInfoListWidget() override { ++listOpened; }
    void SetRecordMenuDisabled(bool disabled) override { recordMenuDisabled = disabled; }

    int masksShown = 0;
    int masksHidden = 0;
    bool cameraOpened = false;
    int audioChecks = 0;
    int withoutMic = 0;
    int markUpdates = 0;
    QString added;
    int listOpened = 0;
    bool recordMenuDisabled = false;
    // The recording frame, none when null.
    const QWidget* area;
};

}  // namespace testsupport
