#pragma once

#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QSize>

#include <functional>

// An icon drawn at the size it is asked for. A QIcon built from pictures keeps one at every size a host
// might want (the program's own icon at nine sizes up to 512 px held 1.5 MB, and drawing the large ones
// woke Qt's raster helper threads), while a tray or a window manager asks for one or a few small sizes.
// `offered` is what availableSizes() answers, so hosts that pick among sizes still have a list; only a
// size that is asked for gets drawn, and nothing is kept.
class DrawnIconEngine : public QIconEngine {
public:
    using Draw = std::function<QImage(int pixelSize)>;

    DrawnIconEngine(Draw draw, QList<int> offered);

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine *clone() const override;
    [[nodiscard]] QString key() const override;
    [[nodiscard]] bool isNull() override { return !m_draw; }

    // How many pictures this engine (and its clones) have drawn: a count for the tests.
    [[nodiscard]] int drawnCount() const { return *m_drawn; }

private:
    Draw m_draw;
    QList<int> m_offered;
    std::shared_ptr<int> m_drawn;
};

// A QIcon drawn by `draw` at each size asked for; `mask` marks a template picture the host may tint.
[[nodiscard]] QIcon drawnIcon(DrawnIconEngine::Draw draw, QList<int> offered, bool mask = false);
