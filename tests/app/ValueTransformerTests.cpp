/*
 * Checks value transformers against a table of inputs and expected results, with separate tests
 * for rejected input, reversibility and colours. formulas_data() adds one row per Case, Qt Test
 * runs formulas() once for each row, and that sends the input through apply() in the row's
 * direction. The rows share their transformer objects through shared pointers, so a result must
 * not depend on the calls made before it.
 */
#include "transformers/DownscaleTransformer.hpp"
#include "transformers/ImageFormatToTextColorTransformer.hpp"
#include "transformers/Inverse40Divider10Transformer.hpp"
#include "transformers/PowerToFractionTransformer.hpp"
#include "transformers/PowerToPercentTransformer.hpp"
#include "transformers/QualityTransformer.hpp"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QTest>

#include <memory>

namespace {

enum class Direction { Forward, Reverse };

// The type stored in expected matters as well as its value: formulas() compares a double within a
// tolerance and anything else exactly. That is why some rows say 0.0 and others 0.
struct Case {
    char const* name;
    std::shared_ptr<ValueTransformer> transformer;
    Direction direction;
    QVariant input;
    QVariant expected;
};

QVariant apply(Case const& c) {
    return c.direction == Direction::Forward ? c.transformer->transformedValue(c.input)
                                             : c.transformer->reverseTransformedValue(c.input);
}

} // namespace

// Lets a Case travel inside a QVariant, as the "c" column and QFETCH require. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class ValueTransformerTests : public QObject {
    Q_OBJECT

private slots:
    void formulas_data() {
        QTest::addColumn<Case>("c");
        // Forward, the rows expect steps of 20 held to 0..4: 39 gives 1, and 100 gives 4, not 5.
        // In reverse they expect the middle of the step, 1 * 20 + 10 = 30, and 7 is held to 4,
        // which gives 90.
        auto const quality = std::make_shared<QualityTransformer>();
        // Forward is 4 - x. The reverse rows follow 3.5 - x, so 1 gives 2.5 and 3.9 gives -0.4,
        // while 4 itself gives 0.
        auto const downscale = std::make_shared<DownscaleTransformer>();
        // Forward is (4 - x) * 10 held to 0..40, so 5 gives 0 and -1 gives 40. Reverse is 4 - x /
        // 10 held to 0..4: 15 gives 2.5.
        auto const inverse = std::make_shared<Inverse40Divider10Transformer>();
        // The scale is 2 to the power -x / 2, shown with one decimal: 1 gives 70.7% and 2 gives
        // 50.0%.
        auto const percent = std::make_shared<PowerToPercentTransformer>();
        // The divisor is 2 to the power x, so 2 gives 1 / 4.0, the square of the 50.0% above.
        auto const fraction = std::make_shared<PowerToFractionTransformer>();
        auto const F = Direction::Forward;
        auto const R = Direction::Reverse;
        Case const cases[] = {
            {"quality 0", quality, F, 0, 0},
            {"quality 19", quality, F, 19, 0},
            {"quality 20", quality, F, 20, 1},
            {"quality 39", quality, F, 39, 1},
            {"quality 99", quality, F, 99, 4},
            {"quality 100", quality, F, 100, 4},
            {"quality -5", quality, F, -5, 0},
            {"quality 39.9 is read as an integer", quality, F, 39.9, 1},
            {"quality reverse 0", quality, R, 0, 10},
            {"quality reverse 1", quality, R, 1, 30},
            {"quality reverse 2", quality, R, 2, 50},
            {"quality reverse 3", quality, R, 3, 70},
            {"quality reverse 4", quality, R, 4, 90},
            {"quality reverse 7", quality, R, 7, 90},
            {"downscale 1.5", downscale, F, 1.5, 2.5},
            {"downscale 0", downscale, F, 0, 4.0},
            {"downscale 4", downscale, F, 4, 0.0},
            {"downscale reverse 1", downscale, R, 1, 2.5},
            {"downscale reverse 3.9", downscale, R, 3.9, -0.4},
            {"downscale reverse 4", downscale, R, 4, 0.0},
            {"downscale reverse 0", downscale, R, 0, 3.5},
            {"inverse 1", inverse, F, 1, 30.0},
            {"inverse 5", inverse, F, 5, 0.0},
            {"inverse -1", inverse, F, -1, 40.0},
            {"inverse 0", inverse, F, 0.0, 40.0},
            {"inverse reverse 15", inverse, R, 15, 2.5},
            {"inverse reverse 45", inverse, R, 45, 0.0},
            {"inverse reverse -3", inverse, R, -3, 4.0},
            {"percent 0", percent, F, 0, QString("100.0%")},
            {"percent 1", percent, F, 1, QString("70.7%")},
            {"percent 2", percent, F, 2.0, QString("50.0%")},
            {"fraction 0", fraction, F, 0, QString("1 / 1.0")},
            {"fraction 1", fraction, F, 1, QString("1 / 2.0")},
            {"fraction 2", fraction, F, 2.0, QString("1 / 4.0")},
        };
        for (auto const& c : cases) {
            QTest::newRow(c.name) << c;
        }
    }

    void formulas() {
        QFETCH(Case, c);
        auto const result = apply(c);
        // A value such as 3.9 has no exact binary form, so double results are only required to be
        // close. Integers and strings must match exactly.
        if (c.expected.metaType().id() == QMetaType::Double) {
            QVERIFY2(qAbs(result.toDouble() - c.expected.toDouble()) < 1e-9, qPrintable(result.toString()));
        } else {
            QCOMPARE(result, c.expected);
        }
    }

    // Text is refused even when it would parse as a number: "2" has to give an invalid QVariant
    // just as an empty one does.
    void nonNumbersGiveNil() {
        std::shared_ptr<ValueTransformer> const transformers[] = {
            std::make_shared<QualityTransformer>(), std::make_shared<DownscaleTransformer>(),
            std::make_shared<Inverse40Divider10Transformer>(), std::make_shared<PowerToPercentTransformer>(),
            std::make_shared<PowerToFractionTransformer>()};
        for (auto const& transformer : transformers) {
            QVERIFY(!transformer->transformedValue(QVariant()).isValid());
            QVERIFY(!transformer->transformedValue(QString("2")).isValid());
            // One-way transformers are not asked to go backwards; reversibility() pins which ones
            // they are.
            if (transformer->allowsReverseTransformation()) {
                QVERIFY(!transformer->reverseTransformedValue(QVariant()).isValid());
                QVERIFY(!transformer->reverseTransformedValue(QString("2")).isValid());
            }
        }
    }

    void reversibility() {
        QVERIFY(QualityTransformer().allowsReverseTransformation());
        QVERIFY(DownscaleTransformer().allowsReverseTransformation());
        QVERIFY(Inverse40Divider10Transformer().allowsReverseTransformation());
        QVERIFY(!ImageFormatToTextColorTransformer().allowsReverseTransformation());
        QVERIFY(!PowerToPercentTransformer().allowsReverseTransformation());
        QVERIFY(!PowerToFractionTransformer().allowsReverseTransformation());
    }

    void imageFormatColour() {
        ImageFormatToTextColorTransformer const transformer;
        auto const palette = QApplication::palette();
        auto const disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
        auto const normal = palette.color(QPalette::Active, QPalette::WindowText);
        // With one colour for both states the comparisons below could not tell the two results
        // apart.
        QVERIFY(disabled != normal);
        QCOMPARE(transformer.transformedValue(qint64(1)).value<QColor>(), disabled);
        QCOMPARE(transformer.transformedValue(qint64(0)).value<QColor>(), normal);
        // The text "1" is not read as the number 1, so it gets the normal colour. Only an invalid
        // input gives an invalid result.
        QCOMPARE(transformer.transformedValue(QString("1")).value<QColor>(), normal);
        QVERIFY(!transformer.transformedValue(QVariant()).isValid());
    }
};

// The palette test needs an application object, which this main creates before the tests run.
QTEST_MAIN(ValueTransformerTests)
#include "ValueTransformerTests.moc"
