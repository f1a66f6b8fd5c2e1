/*
 * Loops over a container's direct child widgets; Qt itself passes a disabled state down to theirs.
 */
#include "app/window/EnableChildren.h"

#include <QWidget>

void EnableChildren(QWidget* container, bool enabled) {
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled);
}
