#include "ShelfView.h"

#include "LineView.h"

QWidget *makeShelfView(Line &line) {
    return new LineView(line);
}
