#pragma once

#include <QIcon>

// The program's window icon, our own drawing: a rope sagging across a rounded square with two cards pinned to
// it. Sizes 16 to 256 pixels.
QIcon windowIcon();
