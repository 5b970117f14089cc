#pragma once

#include <QListWidgetItem>
#include <QObject>
#include <QString>

class QLabel;

// One row of the local-camera list: the camera's name in white and a check
// mark on the camera in use.
class LocalCameraItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    explicit LocalCameraItem(QListWidget* view = nullptr, int type = 0);

    // Builds the 38-pixel row and installs it as this item's widget in list.
    void initItem(QListWidget* list, const QString& name);
    void setChecked(bool checked);
    QString name() const { return m_name; }

    // Names as wide as this or wider, measured in "微软雅黑" of 14 points, end
    // in an ellipsis within it.
    static constexpr int kElideWidth = 315;
    static QString ElidedName(const QString& name);

private:
    QString m_name;
    QLabel* m_pCheckMark = nullptr;  // owned by the row widget
};
