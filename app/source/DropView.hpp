#pragma once

#include <QDropEvent>
#include <QWidget>

#include <functional>

// The drop target of the window: it takes drags of local files (text/uri-list) and asks its owner
// whether to accept them and what to do on the drop. Widgets laid out inside it are its content (the
// file list); its other direct child widgets are drag decorations, floating over the content, that are
// shown only while an accepted drag hovers over the view.
class DropView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY draggingChanged)

public:
    using DragHandler = std::function<Qt::DropAction(QDropEvent const& drag)>;
    using DropHandler = std::function<bool(QDropEvent const& drop)>;

    explicit DropView(QWidget* parent = nullptr);

    bool dragging() const { return _dragging; }
    void setDragging(bool value);

    void setOnDrag(DragHandler handler) { onDrag = std::move(handler); }
    void setOnDrop(DropHandler handler) { onDrop = std::move(handler); }

    // The local files a drag carries, in order; empty when it carries none.
    static QStringList localFiles(QMimeData const* data);

signals:
    void draggingChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QList<QWidget*> decorations() const;
    void showDecorations();

    bool _dragging = false;
    DragHandler onDrag;
    DropHandler onDrop;
};
