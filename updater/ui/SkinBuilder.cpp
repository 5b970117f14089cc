/*
 * Turns a skin's XML into a widget tree in one forward pass. Run checks the window element and its
 * size, then BuildElement creates a control, applies its attributes and calls itself for the
 * children that NextElement finds. The first error is kept in m_error while reading goes on, and
 * Run then deletes the tree and returns that error instead. Fonts and named colours come from
 * GlobalManager, so its Startup has to run first.
 */
#include "updater/ui/SkinBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include "updater/ui/Controls.h"
#include "updater/ui/GlobalManager.h"

namespace ui {

namespace {

// Spaces around the numbers are allowed, so "10, 20" works for a count of 2. On failure out may
// already be partly written and must not be used.
bool ParseInts(const QString& text, int count, int* out) {
    const QStringList parts = text.split(',');
    if (parts.size() != count) return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    return true;
}

// Serves a single skin file: the methods share one reader and its position, so the order in which
// they are called decides what they see.
class Builder {
public:
    Builder(const QString& skinFile, QWidget* host)
        : m_file(skinFile), m_folder(QFileInfo(skinFile).absolutePath()), m_host(host) {}

    SkinResult Run() {
        SkinResult result;
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = "cannot open " + m_file;
            return result;
        }
        // The reader keeps a pointer to the local file, so all reading has to be done before Run
        // returns.
        m_xml.setDevice(&file);
        if (!NextElement() || m_xml.name() != QLatin1String("Window")) {
            result.error = Error("the skin does not begin with <Window>");
            return result;
        }
        int size[2] = {0, 0};
        // A missing size attribute gives an empty text, which splits into one part and so fails
        // the count of 2.
        if (!ParseInts(m_xml.attributes().value("size").toString(), 2, size) || size[0] <= 0 || size[1] <= 0) {
            result.error = Error("<Window> needs size=\"w,h\"");
            return result;
        }
        result.size = QSize(size[0], size[1]);
        if (!NextElement() || !IsBox(m_xml.name().toString())) {
            result.error = Error("<Window> needs one VBox or HBox");
            return result;
        }
        QWidget* root = BuildElement(m_host);
        if (!m_error.isEmpty()) {
            // Deleting the root also deletes the controls built below it, so the host is not left
            // with half a skin.
            delete root;
            result.error = m_error;
            return result;
        }
        // The cast holds because IsBox was checked before the build, and BuildElement makes a Box
        // for both of those names.
        result.root = static_cast<Box*>(root);
        return result;
    }

private:
    static bool IsBox(const QString& name) { return name == "VBox" || name == "HBox"; }

    QString Error(const QString& what) {
        // Takes the line from the reader's present position, so it has to be called before the
        // reader moves on.
        return QString("%1 line %2: %3").arg(m_file).arg(m_xml.lineNumber()).arg(what);
    }

    // The next start element inside the current one; false at its end.
    bool NextElement() {
        // Text and comments are passed over. Each child found must be read to its end tag before
        // the next call, or that tag would be taken for the parent's. In <VBox><Label/></VBox> the
        // first call finds Label, the second, made for Label, returns false at its end, and the
        // third returns false at the end of VBox.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement) return false;
        }
        if (m_xml.hasError() && m_error.isEmpty()) m_error = Error(m_xml.errorString());
        return false;
    }

    QColor Color(const QString& text, const char* attribute) {
        const QColor color = GlobalManager::GetColor(text);
        // An attribute that is present but empty is an error too, as an empty text normally names
        // no colour.
        if (!color.isValid() && m_error.isEmpty()) m_error = Error(QString("bad colour in %1").arg(attribute));
        return color;
    }

    // Builds the element at the reader and its children below parent.
    QWidget* BuildElement(QWidget* parent) {
        // Enters with the reader on the element's start tag and leaves with it on the matching end
        // tag, which the parent's loop relies on.
        const QString kind = m_xml.name().toString();
        Control* control = nullptr;
        if (kind == "VBox")
            control = new Box(Box::Orientation::kVertical, parent);
        else if (kind == "HBox")
            control = new Box(Box::Orientation::kHorizontal, parent);
        else if (kind == "Control")
            control = new Control(parent);
        else if (kind == "Label")
            control = new Label(parent);
        else if (kind == "Button")
            control = new Button(parent);
        else if (kind == "Progress")
            control = new Progress(parent);
        if (!control) {
            if (m_error.isEmpty()) m_error = Error("unknown control <" + kind + ">");
            // Skipping the whole element keeps the reader in step, so the parent goes on with the
            // next sibling.
            m_xml.skipCurrentElement();
            return nullptr;
        }
        // Has to come before the first NextElement, because the reader offers only the attributes
        // of the element it is on.
        ApplyAttributes(control);
        auto* box = dynamic_cast<Box*>(control);
        while (NextElement()) {
            if (!box) {
                // Children of a non-box are recorded as an error and skipped without being built.
                if (m_error.isEmpty()) m_error = Error("<" + kind + "> holds no controls");
                m_xml.skipCurrentElement();
                continue;
            }
            BuildElement(box);
        }
        return control;
    }

    void ApplyAttributes(Control* control) {
        // The casts decide which attributes a kind accepts. Button and Progress derive from Label,
        // so they take text, font and align as well; "inset" on a Label matches no branch and ends
        // as not understood.
        auto* box = dynamic_cast<Box*>(control);
        auto* label = dynamic_cast<Label*>(control);
        auto* button = dynamic_cast<Button*>(control);
        auto* progress = dynamic_cast<Progress*>(control);
        // The empty id gives the default font; set before the loop, it is replaced if the element
        // has its own font attribute.
        if (label) label->SetFont(GlobalManager::GetFont(QString()));
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            const QString name = a.name().toString();
            const QString value = a.value().toString();
            // Filled by ParseInts within the branch conditions. A padding of "1,2,3" fails there,
            // falls through to the last branch and is reported as not understood.
            int v[4];
            bool known = true;
            if (name == "name") {
                control->setObjectName(value);
            } else if (name == "width") {
                // Text that is no number reads as 0, which leaves the width to the box.
                control->SetFixedWidth(value.toInt());
            } else if (name == "height") {
                control->SetFixedHeight(value.toInt());
            } else if (name == "padding" && ParseInts(value, 4, v)) {
                control->SetPadding(QMargins(v[0], v[1], v[2], v[3]));
            } else if (name == "visible") {
                // Hiding a control explicitly keeps it hidden when the window is shown later,
                // until it is itself made visible.
                if (value == "false") control->setVisible(false);
            } else if (name == "bkcolor") {
                control->SetBkColor(Color(value, "bkcolor"));
            } else if (name == "bkimage") {
                // Picture names are taken relative to the skin file's folder, not the working
                // directory.
                if (!control->SetBkImage(m_folder + "/" + value) && m_error.isEmpty())
                    m_error = Error("cannot read picture " + value);
            } else if (name == "borderround") {
                control->SetBorderRound(value.toInt());
            } else if (name == "tooltip") {
                control->setToolTip(value);
            } else if (box && name == "inset" && ParseInts(value, 4, v)) {
                box->SetInset(QMargins(v[0], v[1], v[2], v[3]));
            } else if (box && name == "childalign") {
                box->SetChildAlignCenter(value == "center");
            } else if (label && name == "text") {
                label->SetText(value);
            } else if (label && name == "font") {
                label->SetFont(GlobalManager::GetFont(value));
            } else if (label && name == "textcolor") {
                label->SetTextColor(Color(value, "textcolor"));
            } else if (label && name == "align") {
                const Qt::Alignment h = value == "center" ? Qt::AlignHCenter
                                        : value == "right" ? Qt::AlignRight
                                                           : Qt::AlignLeft;
                // Text is centred vertically in each case; a value other than "center" or "right"
                // aligns it left.
                label->SetTextAlign(h | Qt::AlignVCenter);
            } else if (button && name == "hotcolor") {
                button->SetHotColor(Color(value, "hotcolor"));
            } else if (button && name == "pushedcolor") {
                button->SetPushedColor(Color(value, "pushedcolor"));
            } else if (button && name == "hottextcolor") {
                button->SetHotTextColor(Color(value, "hottextcolor"));
            } else if (progress && name == "forecolor") {
                progress->SetForeColor(Color(value, "forecolor"));
            } else if (progress && name == "value") {
                progress->SetValue(value.toInt());
            } else {
                known = false;
            }
            // Only the first error is kept, so the message points at the earliest place in the
            // skin that went wrong.
            if (!known && m_error.isEmpty()) m_error = Error("attribute " + name + "=\"" + value + "\" not understood");
        }
    }

    QString m_file;
    QString m_folder;
    QWidget* m_host;
    QXmlStreamReader m_xml;
    QString m_error;
};

}  // namespace

SkinResult BuildSkin(const QString& skinFile, QWidget* host) {
    // The Builder ends with this call, while the controls live on as children of host, which
    // deletes them.
    return Builder(skinFile, host).Run();
}

}  // namespace ui
