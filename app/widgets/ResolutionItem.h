#pragma once

#include <QListWidgetItem>
#include <QObject>
#include <QSize>

class QLabel;

// One row of a resolution list: "width*height" in white and a check mark
// that is hidden unless the row is checked.
class ResolutionItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    explicit ResolutionItem(QListWidget* view = nullptr, int type = 0);

    // Builds the 38-pixel row and installs it as this item's widget in list.
    void initItem(QListWidget* list, const QSize& resolution);
    void setChecked(bool checked);
    QSize getResolution() const { return m_resolution; }

private:
    QSize m_resolution;
    QLabel* m_pCheckMark = nullptr;  // owned by the row widget
};
