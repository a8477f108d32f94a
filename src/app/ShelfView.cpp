#include "ShelfView.h"

#include "ShelfHostingView.h"

QWidget *makeShelfView(Line &line) {
    return new ShelfHostingView(line);
}
