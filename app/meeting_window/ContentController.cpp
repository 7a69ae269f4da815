/*
 * Shows a page of conference tiles and keeps its cells in step with a list of view models.
 * updateSources compares the members' numbers with those of the last accepted list: if they match,
 * the existing cells just receive the new view models, otherwise the cells are rebuilt, wired and
 * laid out. All positions come from tileRects, which layoutCells applies after a rebuild and on
 * each resize.
 */
#include "meeting_window/ContentController.h"

#include "meeting_window/ConferenceCellView.h"

#include <QPointer>

#include <cmath>

namespace {

const QColor kTilePageBorder(0x70, 0x70, 0x70);

} // namespace

std::vector<QRectF> tileRects(int count, const QSizeF& size)
{
    const qreal W = size.width();
    const qreal H = size.height();
    std::vector<QRectF> out;
    if (count <= 0)
        return out;
    if (count == 1)
        return {QRectF(0, 0, W, H)};
    if (count <= 4) {
        // Two to four tiles each take half the width and half the height. At 800 x 600 a pair sits
        // at y = 150, and the third of three tiles is centred below the others at x = 200, y =
        // 300.
        const qreal w = W / 2;
        const qreal h = H / 2;
        if (count == 2)
            return {QRectF(0, (H - h) / 2, w, h), QRectF(W - w, (H - h) / 2, w, h)};
        if (count == 3)
            return {QRectF(0, 0, w, h), QRectF(W - w, 0, w, h), QRectF((W - w) / 2, H - h, w, h)};
        return {QRectF(0, 0, w, h), QRectF(W - w, 0, w, h), QRectF(0, H - h, w, h), QRectF(W - w, H - h, w, h)};
    }
    // Three columns, filled row by row from the top left.
    const int rows = count <= 6 ? 2 : std::max(3, (count + 2) / 3);
    const qreal w = W / 3;
    const qreal h = H / rows;
    // The outer columns and the last row are pinned to the page edges, and the middle ones
    // centred. Seven tiles at 900 x 600 make three rows of 300 x 200 cells, with the last tile at
    // (0, 400); an incomplete last row stays left-aligned.
    for (int i = 0; i < count; ++i) {
        const int c = i % 3;
        const int r = i / 3;
        const qreal x = c == 0 ? 0 : (c == 1 ? (W - w) / 2 : W - w);
        qreal y = h * r;
        if (r == rows - 1)
            y = H - h;
        else if (rows == 3 && r == 1)
            y = (H - h) / 2;
        out.emplace_back(x, y, w, h);
    }
    return out;
}

ContentController::ContentController(QString id, int capacity,
                                     std::function<void(const ConferenceViewModelPtr&)> click, QWidget* parent)
    : QWidget(parent), controllerId(std::move(id)), configCount(capacity), clickCallback(std::move(click))
{
    setObjectName(controllerId);
}

void ContentController::setupCells(int count)
{
    for (auto* cell : cells)
        delete cell;
    cells.clear();
    for (int i = 0; i < count; ++i) {
        auto* cell = new ConferenceCellView(this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        cell->show();
        cells.push_back(cell);
    }
}

void ContentController::updateSources(const std::vector<ConferenceViewModelPtr>& sources)
{
    const int n = int(sources.size());
    if (n == 0 || n > configCount)
        return;
    QStringList numbers;
    // A missing source, member or number adds an empty string, so positions in the list still
    // match positions in `sources`.
    for (const auto& s : sources)
        numbers << (s && s->member ? s->member->number.value_or(QString()) : QString());
    // setupCells is public and leaves sourcesNumbers alone, so equal numbers do not prove that
    // there is one cell per source.
    if (numbers == sourcesNumbers && int(cells.size()) == n) {
        for (int i = 0; i < n; ++i)
            cells[i]->setViewModel(sources[i]);
        return;
    }
    sourcesNumbers = numbers;
    setupCells(n);
    // The handlers are stored in the cells, so they hold weak pointers and do nothing once the
    // page or cell is gone.
    QPointer<ContentController> page(this);
    for (int i = 0; i < n; ++i) {
        auto* cell = cells[i];
        cell->setShouldHideVideo(false);
        cell->shouldHideLocalVideo = false;
        cell->setViewModel(sources[i]);
        // A lone tile gets no border, hover or click handlers. The cells are new here, so no
        // earlier handlers need clearing.
        if (n == 1) {
            cell->setBorder(0, kTilePageBorder);
            continue;
        }
        QPointer<ConferenceCellView> weakCell(cell);
        cell->setBorder(0.5, kTilePageBorder);
        cell->enterHandler = [weakCell] {
            if (weakCell)
                weakCell->setBorder(2, kTilePageBorder);
        };
        cell->exitHandler = [weakCell] {
            if (weakCell)
                weakCell->setBorder(0.5, kTilePageBorder);
        };
        cell->downHandler = [page](const ConferenceViewModelPtr& source) {
            if (!page || !source || !source->member || source->member->isCloseVideo)
                return;
            if (page->clickCallback)
                page->clickCallback(source);
        };
        cell->shouldDoubleClick = true;
    }
    layoutCells();
}

void ContentController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void ContentController::layoutCells()
{
    const auto rects = tileRects(int(cells.size()), QSizeF(size()));
    for (std::size_t i = 0; i < cells.size() && i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        // Edges rounded so neighbouring tiles touch without gaps.
        const int left = int(std::round(r.left()));
        const int top = int(std::round(r.top()));
        // Sizes are differences of rounded edges. Three columns over a width of 100 become 33, 34
        // and 33 wide.
        cells[i]->setGeometry(left, top, int(std::round(r.right())) - left, int(std::round(r.bottom())) - top);
    }
}
