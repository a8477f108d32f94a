#pragma once

class Line;
class QWidget;

// The shelf view hosted by the panel.
QWidget *makeShelfView(Line &line);
