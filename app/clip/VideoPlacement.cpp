/*
 * Binds a video output to a player and puts its widget beneath the other children of the parent,
 * or warns and changes nothing.
 */
#include "app/clip/VideoPlacement.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform/player/AVPlayer.h"
#include "platform/player/VideoOutput.h"

QWidget* PlaceVideoOutput(AVPlayer* player, VideoOutput* output, QWidget* parent, const QRect& geometry,
                          const char* context) {
    QWidget* video = output->widget();
    if (!video) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("QtAV error"),
                        QCoreApplication::translate(context, "Can not create video renderer"), QMessageBox::Ok);
        box.exec();
        return nullptr;
    }
    player->setRenderer(output);
    // Changing the parent hides a widget, so show has to follow; lower acts among the new siblings
    // and also belongs after it.
    video->setParent(parent);
    video->setGeometry(geometry);
    video->lower();
    video->show();
    return video;
}
