#pragma once

#include <QRadioButton>
#include <QString>

// One figure of the whiteboard's figure table: a radio button whose 30 x 30
// indicator is the figure's preview picture, on blue when checked.
class MyTableWidgetItem : public QRadioButton {
    Q_OBJECT
public:
    // No parent: the table cell that receives it becomes its parent.
    MyTableWidgetItem();

    void setSymbolId(int id) { m_symbolId = id; }
    int symbolId() const { return m_symbolId; }
    void setDxfPath(QString path) { m_dxfPath = std::move(path); }
    QString dxfPath() const { return m_dxfPath; }
    // A resource URL of the preview picture.
    void setImagePath(QString path) { m_imagePath = std::move(path); }
    QString imagePath() const { return m_imagePath; }
    // The indicator's style sheet from the picture path.
    void updateIndicatorStyle();

private:
    int m_symbolId = 0;
    QString m_dxfPath;
    QString m_imagePath;
};
