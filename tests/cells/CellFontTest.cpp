/*
 * Tests CellFont both against fixed expectations and against its own full drawings. ChangedCells
 * must give the span from the first to the last differing character, and Drawable must accept
 * printable Latin-1 and refuse control characters and anything above it. A proportional font must
 * be refused. The pixel columns InkColumns gives for a changed span must enclose all ink that
 * really changes, and a draw limited to a reach must match the whole drawing inside that reach.
 * Every rendering goes through Drawn onto a fresh white canvas of one size, so two images differ
 * only where their text does.
 */
#include "cells/CellFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace pellomir;

namespace {

// The style hint and fixed pitch ask for a monospace fallback if that family is missing; a pixel
// size keeps the cell width the same whatever the screen's DPI.
QFont FixedFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

// Every drawing uses this size, so pixel comparisons line up.
constexpr QSize kCanvas(240, 24);

// The text drawn from its glyphs on white, from x = 5.
QImage Drawn(CellFont& cells, const QString& text, const QRect& reach = {})
{
    // RGB32 keeps pixel() values exact colours for comparison.
    QImage image(kCanvas, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    cells.Draw(painter, QPointF(5, 17), text, reach);
    return image;
}

// The columns where two images differ, as [first, end); empty when equal.
std::pair<int, int> DifferingColumns(const QImage& a, const QImage& b)
{
    // Starting first past the right edge and end at 0 lets any differing pixel narrow them; if
    // none differ, first stays above end and the result is {0, 0}. Both images must have the same
    // size.
    int first = a.width();
    int end = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                first = std::min(first, x);
                end = std::max(end, x + 1);
            }
        }
    }
    return first < end ? std::pair {first, end} : std::pair {0, 0};
}

} // namespace

class CellFontTest : public QObject {
    Q_OBJECT

private slots:
    void changedCells_data();
    void changedCells();
    void drawableCharacters_data();
    void drawableCharacters();
    void proportionalFontLeavesTextToTheLayout();
    void changedInkStaysWithinItsColumns_data();
    void changedInkStaysWithinItsColumns();
    void reachedCellsDrawAsTheWholeText_data();
    void reachedCellsDrawAsTheWholeText();
};

void CellFontTest::changedCells_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::newRow("equal") << "Ch  1:  1.5000000 V"
                           << "Ch  1:  1.5000000 V" << 0 << 0;
    QTest::newRow("both empty") << ""
                                << "" << 0 << 0;
    // Only index 8 differs, so the span is [8, 9).
    QTest::newRow("last digit") << "1.2345671 V"
                                << "1.2345672 V" << 8 << 9;
    QTest::newRow("first character") << "-1.5"
                                     << " 1.5" << 0 << 1;
    // Differences at 2 and 6 give one span [2, 7) that covers the unchanged characters between
    // them.
    QTest::newRow("two apart") << "1.23456"
                               << "1.93457" << 2 << 7;
    QTest::newRow("grows") << "1.5 V"
                           << "-10.0 V" << 0 << 7;
    // After the shared "Ch  0: " prefix the span runs to the longer length, 20; the common " V"
    // ending sits at different positions, so it is not left out.
    QTest::newRow("shrinks after a common start") << "Ch  0: -10.0000000 V"
                                                  << "Ch  0: NaN V" << 7 << 20;
    QTest::newRow("from empty") << ""
                                << "Error 7." << 0 << 8;
    QTest::newRow("to empty") << "abc"
                              << "" << 0 << 3;
}

void CellFontTest::changedCells()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, first);
    QFETCH(int, end);
    const CellSpan span = ChangedCells(before, after);
    // For an empty span only its emptiness is checked, not its First and End.
    QCOMPARE(span.Empty(), first == end);
    if (!span.Empty()) {
        QCOMPARE(span.First, first);
        QCOMPARE(span.End, end);
    }
}

void CellFontTest::drawableCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("drawable");
    QTest::newRow("a channel line") << "Ch 15: -10.0000000 V" << true;
    QTest::newRow("a decimal comma") << "Ch  3:  1,5000000 V" << true;
    QTest::newRow("Latin-1 letters") << QString::fromUtf8("Me\u00DFkarte \u00E9") << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("escape") << "a\x1b"
                               "b"
                            << false;
    QTest::newRow("delete") << "a\x7f" << false;
    QTest::newRow("C1 control") << QString(QChar(0x85)) << false;
    // A code point above 0xFF is refused even though it is printable.
    QTest::newRow("outside Latin-1") << QString::fromUtf8("1\u066B5") << false;
}

void CellFontTest::drawableCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, drawable);
    CellFont cells(FixedFont(11));
    QVERIFY(cells.HasCells());
    // The cell width must equal the font's advance for '0'.
    QCOMPARE(cells.Advance(), QFontMetricsF(FixedFont(11)).horizontalAdvance(QLatin1Char('0')));
    QVERIFY(cells.Overhang() >= 2);
    QCOMPARE(cells.Drawable(text), drawable);
    // Text that cannot be drawn from cells is not drawn in part.
    QImage blank(kCanvas, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QImage drawn = Drawn(cells, text);
    // A blank canvas is expected exactly when the text is refused or empty, so refused text leaves
    // no pixel drawn rather than part of a line.
    QCOMPARE(drawn == blank, !drawable || text.isEmpty());
}

void CellFontTest::proportionalFontLeavesTextToTheLayout()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    // A fallback font with equal advances would make the checks below meaningless.
    if (metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W')))
        QSKIP("needs a proportional font");
    CellFont cells(font);
    QVERIFY(!cells.Drawable(QStringLiteral("Ch  1:  1.5000000 V")));
    QVERIFY(!cells.Drawable(QStringLiteral("iW")));
    QVERIFY(cells.Holds(font));
    QVERIFY(!cells.Holds(FixedFont(11)));
}

void CellFontTest::changedInkStaysWithinItsColumns_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Each case runs at three sizes, since overhang and cell width grow with the font.
    for (const int pixels : {11, 17, 22}) {
        const QByteArray size = QByteArray::number(pixels) + " px ";
        QTest::newRow(size + "last digit") << pixels << "Ch  0:  1.2345671 V"
                                           << "Ch  0:  1.2345678 V";
        QTest::newRow(size + "sign") << pixels << "Ch  0:  1.5000000 V"
                                     << "Ch  0: -1.5000000 V";
        QTest::newRow(size + "wide letters") << pixels << "Ch  0: 1mm V"
                                             << "Ch  0: WWW V";
        QTest::newRow(size + "longer") << pixels << "Ch  0: NaN V"
                                       << "Ch  0: -10.0000000 V";
    }
}

// The columns a changed span gives take in all the ink that changed.
void CellFontTest::changedInkStaysWithinItsColumns()
{
    QFETCH(int, pixels);
    QFETCH(QString, before);
    QFETCH(QString, after);
    CellFont cells(FixedFont(pixels));
    QVERIFY(cells.Drawable(before) && cells.Drawable(after));
    const auto [first, end] = DifferingColumns(Drawn(cells, before), Drawn(cells, after));
    QVERIFY(first < end);
    // InkColumns gets the same x = 5 origin that Drawn uses, so its columns and the pixel columns
    // share coordinates; they may be wider than the changed ink but not narrower.
    const auto [left, right] = cells.InkColumns(5, ChangedCells(before, after));
    QVERIFY2(left <= first && end <= right,
        qPrintable(QStringLiteral("ink %1-%2, columns %3-%4").arg(first).arg(end).arg(left).arg(right)));
}

void CellFontTest::reachedCellsDrawAsTheWholeText_data()
{
    QTest::addColumn<QRect>("reach");
    QTest::newRow("one cell's width") << QRect(60, 0, 6, 24);
    // A narrow reach that falls between two cells still has to match the whole drawing there.
    QTest::newRow("two pixels between cells") << QRect(94, 4, 2, 10);
    QTest::newRow("left edge") << QRect(0, 0, 8, 24);
    QTest::newRow("past the text") << QRect(200, 0, 30, 24);
    QTest::newRow("everything") << QRect(QPoint(0, 0), kCanvas);
}

// Within its reach, a partial draw leaves what drawing the whole text gives.
void CellFontTest::reachedCellsDrawAsTheWholeText()
{
    QFETCH(QRect, reach);
    CellFont cells(FixedFont(13));
    const QString text = QStringLiteral("Ch 15: -10.0000000 V");
    const QImage whole = Drawn(cells, text);
    const QImage part = Drawn(cells, text, reach);
    // Only the pixels within the reach are compared; outside it the partial draw may leave
    // anything.
    QCOMPARE(part.copy(reach), whole.copy(reach));
}

QTEST_MAIN(CellFontTest)
#include "CellFontTest.moc"
