/*
 * Holds one process-wide set of skin resources that Startup fills and the getters look up. Startup
 * first resets the whole set, the DPI included, so a SetDpi made before it is lost. After a failed
 * Startup the set is empty: fonts fall back to a plain QFont and colour names give invalid
 * colours.
 */
#include "updater/ui/GlobalManager.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include "platform/text/GbkCodec.h"
#include "updater/UpdateLog.h"

namespace ui {

namespace {

struct Globals {
    QString folder;
    QMap<QString, QFont> fonts;
    QMap<QString, QColor> colors;
    QFont defaultFont;
    int dpi = 96;
};

// Built on the first call, not at program start, so no QFont is created during static
// initialisation.
Globals& G() {
    static Globals globals;
    return globals;
}

// The length decides the form: "#FF2D8CF0" has 9 characters and carries alpha FF, "#2D8CF0" has 7
// and is opaque. Other lengths give an invalid colour.
QColor ParseHexColor(const QString& text) {
    if (!text.startsWith('#')) return QColor();
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (!ok) return QColor();
    if (text.size() == 9) return QColor::fromRgba(value);
    if (text.size() == 7) return QColor::fromRgb(value);
    return QColor();
}

}  // namespace

bool GlobalManager::Startup(const QString& resourceFolder) {
    Globals& g = G();
    g = Globals();
    QString folder = resourceFolder;
    while (folder.endsWith('/') && folder.size() > 1) folder.chop(1);
    const QString path = folder + "/global.xml";
    QFile file(path);
    if (!QDir(folder).exists() || !file.open(QIODevice::ReadOnly)) {
        UpdateLog("update - %s() cannot open %s", LOG_FN, plat::Utf8ToGbk(path.toStdString()).c_str());
        return false;
    }
    QXmlStreamReader xml(&file);
    bool root = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (!root) {
            // A wrong first element leaves root false, which the check after the loop turns into a
            // failure.
            if (xml.name() != QLatin1String("Global")) break;
            root = true;
        } else if (xml.name() == QLatin1String("Font")) {
            QFont font(a.value("name").toString());
            // A missing or non-numeric size reads as 0 and is raised to 1, since Qt needs a
            // positive pixel size.
            font.setPixelSize(qMax(1, a.value("size").toInt()));
            font.setBold(a.value("bold") == QLatin1String("true"));
            g.fonts.insert(a.value("id").toString(), font);
            if (a.value("default") == QLatin1String("true")) g.defaultFont = font;
        } else if (xml.name() == QLatin1String("Color")) {
            g.colors.insert(a.value("name").toString(), ParseHexColor(a.value("value").toString()));
        }
    }
    // Malformed XML shows only once the loop has ended, when some fonts and colours may already be
    // stored; the reset drops them.
    if (!root || xml.hasError()) {
        UpdateLog("update - %s() %s is no global resource file: %s", LOG_FN,
                  plat::Utf8ToGbk(path.toStdString()).c_str(), xml.errorString().toStdString().c_str());
        g = Globals();
        return false;
    }
    g.folder = folder;
    return true;
}

void GlobalManager::Shutdown() {
    G() = Globals();
}

QString GlobalManager::ResourcePath() {
    return G().folder;
}

QFont GlobalManager::GetFont(const QString& id) {
    const Globals& g = G();
    return g.fonts.value(id, g.defaultFont);
}

QColor GlobalManager::GetColor(const QString& text) {
    // Hex notation is tried first, and only text that fails it is looked up as a name.
    const QColor hex = ParseHexColor(text);
    if (hex.isValid()) return hex;
    return G().colors.value(text);
}

void GlobalManager::SetDpi(int dpi) {
    G().dpi = dpi > 0 ? dpi : 96;
}

int GlobalManager::Dpi() {
    return G().dpi;
}

}  // namespace ui
