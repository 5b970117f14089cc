// The local tab of the camera panel: the camera and resolution lists that the
// local preview fills, and the user's picks that go back to it.

#include <QLabel>
#include <QListWidget>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraWidget.h"
#include "app/camera/Ui_CameraListWidget.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/LocalCameraItem.h"
#include "app/widgets/ResolutionItem.h"
#include "app/widgets/RecordPort.h"

void CameraListWidget::setLocalListVisible(bool visible) { ui->localListWidget->setVisible(visible); }

void CameraListWidget::clearLocalCameraList() {
    QListWidget* list = ui->localCamListWidget;
    Quietly(list, &CameraListWidget::on_localCameraCurChanged, [list] {
        // The count is read once and row 0 taken that many times, so shifting rows do not matter.
        // takeItem gives up the list's ownership, which is why each item is deleted here.
        for (int i = list->count(); i > 0; --i) delete list->takeItem(0);
    });
    // The item it pointed to has just been deleted.
    m_curLocalItem = nullptr;
}

void CameraListWidget::clearLocalResList() {
    QListWidget* list = ui->localResListWidget;
    Quietly(list, &CameraListWidget::on_localResolutionCurChanged, [list] {
        for (int i = list->count(); i > 0; --i) delete list->takeItem(0);
    });
    ui->localEmptyLabel->show();
}

void CameraListWidget::setLocalCameraList(const std::vector<std::string>& names) {
    // Resolutions belong to the camera that was open, so both columns are emptied together. The
    // new rows start unchecked; setLocalCurCamera marks the one in use.
    clearLocalCameraList();
    clearLocalResList();
    QListWidget* list = ui->localCamListWidget;
    Quietly(list, &CameraListWidget::on_localCameraCurChanged, [&] {
        for (const std::string& name : names) {
            auto* item = new LocalCameraItem(nullptr, 0);
            list->addItem(item);
            item->initItem(list, AnsiToQString(name));
        }
    });
}

void CameraListWidget::setLocalResList(const std::vector<std::pair<int, int>>& resolutions, int width, int height) {
    QListWidget* list = ui->localResListWidget;
    Quietly(list, &CameraListWidget::on_localResolutionCurChanged, [&] {
        for (int i = list->count(); i > 0; --i) delete list->takeItem(0);
        ResolutionItem* current = nullptr;
        for (const auto& r : resolutions) {
            auto* item = new ResolutionItem(nullptr, 0);
            list->addItem(item);
            item->initItem(list, QSize(r.first, r.second));
            // Only an exact match of both sides counts; if a size occurs twice, the last one
            // becomes current.
            if (r.first == width && r.second == height) current = item;
        }
        // Without a match the list stays filled but no row is marked, and the mismatch is only
        // logged.
        if (!current) {
            LogError("lumo - CameraListWidget::setLocalResList() curRes not find");
        } else {
            list->setCurrentItem(current);
            current->setSelected(true);
            current->setChecked(true);
        }
    });
    ui->localEmptyLabel->hide();
}

void CameraListWidget::setLocalCurCamera(int row) {
    QListWidget* list = ui->localCamListWidget;
    if (row == list->currentRow()) return;
    // The change handler would send the row back to the preview as a device change, so this
    // selection made by code runs inside Quietly.
    Quietly(list, &CameraListWidget::on_localCameraCurChanged, [&] {
        list->setCurrentRow(row);
        // For a row outside the list, item() gives null: the old row is then unchecked and
        // m_curLocalItem ends up null.
        auto* item = dynamic_cast<LocalCameraItem*>(list->item(row));
        if (item) {
            item->setSelected(true);
            item->setChecked(true);
        }
        if (m_curLocalItem && m_curLocalItem != item) m_curLocalItem->setChecked(false);
        m_curLocalItem = item;
    });
}

void CameraListWidget::setLocalCurRes(int width, int height) {
    QListWidget* list = ui->localResListWidget;
    for (int i = 0; i < list->count(); ++i) {
        auto* item = dynamic_cast<ResolutionItem*>(list->item(i));
        if (!item || item->getResolution() != QSize(width, height)) continue;
        if (item == list->currentItem()) return;
        Quietly(list, &CameraListWidget::on_localResolutionCurChanged, [&] {
            // The old row has to be unchecked before setCurrentItem, after which currentItem() is
            // already the new one.
            if (auto* old = dynamic_cast<ResolutionItem*>(list->currentItem())) old->setChecked(false);
            list->setCurrentItem(item);
            item->setSelected(true);
            item->setChecked(true);
        });
        return;
    }
}

void CameraListWidget::on_localCameraCurChanged(QListWidgetItem* current, QListWidgetItem* previous) {
    if (auto* item = dynamic_cast<LocalCameraItem*>(current)) {
        item->setChecked(true);
        m_curLocalItem = item;
        // The row number doubles as the device index handed to the preview, so the rows must keep
        // the order of the names given to setLocalCameraList.
        const int row = ui->localCamListWidget->currentRow();
        if (CameraWidget* preview = GetCameraWidget()) {
            // A visible preview only changes its device. A hidden one is started, placed beside
            // the panel's other state and shown, and the camera button is switched on if it was
            // off.
            if (preview->isVisible()) {
                preview->changeDevice(row);
            } else {
                preview->startCapture(row);
                placeLocalCameraWidget();
                preview->show();
                if (m_record && !m_record->IsCameraOpened()) m_record->SetCameraButtonState(true);
            }
        }
    }
    // At the first pick there is no previous row; the cast of null gives null and nothing is
    // unchecked.
    if (auto* item = dynamic_cast<LocalCameraItem*>(previous)) item->setChecked(false);
}

void CameraListWidget::on_localResolutionCurChanged(QListWidgetItem* current, QListWidgetItem* previous) {
    if (auto* item = dynamic_cast<ResolutionItem*>(current)) {
        item->setChecked(true);
        if (CameraWidget* preview = GetCameraWidget()) {
            // The pick goes straight to the preview. setLocalCurRes is the way back, for marking a
            // size without asking the preview to change again.
            preview->changeResolution(item->getResolution().width(), item->getResolution().height());
        }
    }
    if (auto* item = dynamic_cast<ResolutionItem*>(previous)) item->setChecked(false);
}

void CameraListWidget::onLocalCameraClosed() {
    // The camera button stays on as long as a network camera is still showing.
    if (!hasVisibleIPCamera() && m_record && m_record->IsCameraOpened()) m_record->SetCameraButtonState(false);
    if (m_curLocalItem) {
        m_curLocalItem->setChecked(false);
        m_curLocalItem->setSelected(false);
        m_curLocalItem = nullptr;
        clearLocalResList();
    }
    QListWidget* list = ui->localCamListWidget;
    // With no current row left, picking the same camera again counts as a change and reaches
    // on_localCameraCurChanged, which reopens it.
    Quietly(list, &CameraListWidget::on_localCameraCurChanged, [list] { list->setCurrentRow(-1); });
}
