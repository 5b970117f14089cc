/*
 * Builds tree folders and derives a folder's path from its ancestors.
 */
#include "app/widgets/MyQTreeWidgetItem.h"

MyQTreeWidgetItem::MyQTreeWidgetItem(QTreeWidget* tree, const QStringList& texts, int type)
    : QTreeWidgetItem(tree, texts, type) {}

MyQTreeWidgetItem::MyQTreeWidgetItem(QTreeWidgetItem* parent, const QStringList& texts, int type)
    : QTreeWidgetItem(parent, texts, type) {}

MyQTreeWidgetItem::~MyQTreeWidgetItem() = default;

std::string MyQTreeWidgetItem::getFullPath() const {
    std::string path;
    for (QTreeWidgetItem* up = parent(); up; up = up->parent()) {
        auto* folder = dynamic_cast<MyQTreeWidgetItem*>(up);
        if (!folder) break;
        // Walking upwards, each name goes in front: for c inside b inside a, path grows to "b/",
        // then "a/b/", and the result is "a/b/c".
        path.insert(0, folder->m_dirName + "/");
    }
    return path + m_dirName;
}
