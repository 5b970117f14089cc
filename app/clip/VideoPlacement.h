#pragma once

// The picture of the clip editor's and the player window's player: the
// output's widget put into its place, or the warning of a missing renderer.
// GUI thread.

#include <QRect>

class AVPlayer;
class QWidget;
class VideoOutput;

// Makes output the player's renderer and puts its widget into parent at
// geometry, lowered below its siblings and shown. Without a widget: the
// warning "Can not create video renderer" (title "QtAV error", translated in
// context) and null, nothing bound.
QWidget* PlaceVideoOutput(AVPlayer* player, VideoOutput* output, QWidget* parent, const QRect& geometry,
                          const char* context);
