/*
 * Drops X errors about other clients' windows before Qt handles them. A filter installed on the
 * application picks errors out of the native event stream and lets a predicate on error code and
 * resource id decide.
 */
#include "platform/xerrors/ForeignWindowErrors.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QX11Info>

#include <xcb/xcb.h>

namespace plat {

namespace {

constexpr uint8_t kBadWindow = 3;
constexpr uint8_t kBadDrawable = 9;

class ForeignWindowErrorFilter : public QAbstractNativeEventFilter {
public:
    ForeignWindowErrorFilter(uint32_t base, uint32_t mask) : m_base(base), m_mask(mask) {}

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // XCB marks errors with response type 0; only then does the cast to the error layout hold.
        if (event->response_type != 0) return false;
        const auto* error = static_cast<const xcb_generic_error_t*>(message);
        return IsGoneForeignWindowError(error->error_code, error->resource_id, m_base, m_mask);
    }

private:
    uint32_t m_base;
    uint32_t m_mask;
};

}  // namespace

// With base 0x400000 and mask 0x1fffff, id 0x400007 reduces to 0x400000 and is the program's own,
// while 0x600007 reduces to 0x600000 and is foreign.
bool IsGoneForeignWindowError(uint8_t errorCode, uint32_t resourceId, uint32_t resourceBase,
                              uint32_t resourceMask) {
    if (errorCode != kBadWindow && errorCode != kBadDrawable) return false;
    // None and the ids of the program's own connection are not another's.
    return resourceId != 0 && (resourceId & ~resourceMask) != resourceBase;
}

void QuietGoneForeignWindows() {
    static bool installed = false;
    // Tested before installed is set, so a call made too early does not stop a later one from
    // installing the filter.
    if (installed || !QCoreApplication::instance() || !QX11Info::isPlatformX11() || !QX11Info::connection())
        return;
    installed = true;
    const xcb_setup_t* setup = xcb_get_setup(QX11Info::connection());
    // Lives as long as the application's connection.
    QCoreApplication::instance()->installNativeEventFilter(
        new ForeignWindowErrorFilter(setup->resource_id_base, setup->resource_id_mask));
}

}  // namespace plat
