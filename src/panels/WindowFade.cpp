/*
 * Animates the window's opacity through a property animation the window owns, which deletes itself
 * once it stops.
 */
#include "panels/WindowFade.h"

#include <QPropertyAnimation>
#include <QWidget>

void fadeWindowIn(QWidget *window)
{
    auto *fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(400);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
