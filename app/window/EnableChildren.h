#pragma once
// Switching a group of controls on or off at once.
class QWidget;

// Sets the enabled state of every direct child control of container; the container and the
// children's own children keep theirs.
void EnableChildren(QWidget* container, bool enabled);
