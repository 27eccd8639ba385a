/*
 * Accepts drags of local files and shows overlay children while one is under way. The onDrag
 * callback decides on entry whether the drag is welcome, and the answer is kept in the dragging
 * state that later move events follow. A change of that state shows or hides the decorations,
 * which are the direct child widgets outside the layout. The onDrop callback decides whether the
 * drop is accepted.
 */
#include "DropView.hpp"

#include <QLayout>
#include <QMimeData>
#include <QPainter>

DropView::DropView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    connect(this, &DropView::draggingChanged, this, &DropView::showDecorations);
    showDecorations();
}

void DropView::setDragging(bool value) {
    if (_dragging != value) {
        _dragging = value;
        emit draggingChanged();
    }
}

QStringList DropView::localFiles(QMimeData const* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (auto const& url : data->urls()) {
        if (url.isLocalFile()) {
            files << url.toLocalFile();
        }
    }
    return files;
}

QList<QWidget*> DropView::decorations() const {
    QList<QWidget*> found;
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Child dialogs and laid-out content are not decorations; without this test they would be
        // stretched over the view and hidden.
        if (child->isWindow() || (layout() != nullptr && layout()->indexOf(child) >= 0)) {
            continue;
        }
        found << child;
    }
    return found;
}

void DropView::showDecorations() {
    for (auto* decoration : decorations()) {
        decoration->setGeometry(rect());
        decoration->setVisible(_dragging);
        decoration->raise();
    }
}

void DropView::dragEnterEvent(QDragEnterEvent* event) {
    // The callback is asked only when there is at least one local file; with no callback set the
    // drag is refused.
    auto const operation =
        onDrag && !localFiles(event->mimeData()).isEmpty() ? onDrag(*event) : Qt::IgnoreAction;
    if (operation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(operation);
    event->accept();
    setDragging(true);
    update();
}

void DropView::dragMoveEvent(QDragMoveEvent* event) {
    // Relies on the decision made on entry, so onDrag is not asked again for each movement.
    if (_dragging) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DropView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragging(false);
    update();
    event->accept();
}

void DropView::dropEvent(QDropEvent* event) {
    // The drag state ends before the callback runs, so the decorations are already hidden while it
    // handles the files.
    setDragging(false);
    update();
    if (onDrop && onDrop(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropView::paintEvent(QPaintEvent* event) {
    if (_dragging) {
        QPainter painter(this);
        // Black at an alpha of 64 out of 255, about a quarter opaque, over just the area being
        // repainted.
        painter.fillRect(event->rect(), QColor(0, 0, 0, 64));
    }
    QWidget::paintEvent(event);
}

void DropView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the decorations, so they have to follow the view's size here.
    for (auto* decoration : decorations()) {
        decoration->setGeometry(rect());
    }
}

void DropView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A decoration starts in the current drag state, hidden unless a drag is under way. Children are
    // polished once they are in place (laid out or not), before they are first shown.
    if (event->polished()) {
        showDecorations();
    }
}
