/*
 * Shows an alert through the real SheetPresenter on a visible window and checks how many lines its
 * text needs. Each data row pairs a text with the most lines it may take. The test finds the
 * message box among the window's descendants and divides the text's width by the label's.
 */
#include "SheetPresenter.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>

// The real sheets, shown on a window: their texts must read as sentences, not as a column of words.
class SheetPresenterTests : public QObject {
    Q_OBJECT

private slots:
    void aSentenceTakesALineOrTwo_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("success") << "All your files were successfully converted." << 1;
        QTest::newRow("destination")
            << "Please select a destination folder that does not contain any of the files to convert." << 2;
    }

    void aSentenceTakesALineOrTwo() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QMainWindow window;
        window.resize(640, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SheetPresenter presenter;
        presenter.showAlert(&window, {"Conversion Successful", text, {"OK", "Show Files"}}, {});
        auto* box = window.findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        // Keeps events running until the box is shown, because the label's width is measured
        // below.
        QTRY_VERIFY(box->isVisible());
        auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), text);
        // The lines the text needs at the label's width, words aside.
        auto const width = label->contentsRect().width();
        // Adding width - 1 rounds up: at 300 px, a 600 px text gives 2 lines and a 601 px text
        // gives 3.
        auto const needed = (label->fontMetrics().horizontalAdvance(text) + width - 1) / width;
        QVERIFY2(needed <= lines, qPrintable(QString("%1 lines at %2 px").arg(needed).arg(width)));
        box->done(0);
    }
};

QTEST_MAIN(SheetPresenterTests)
#include "SheetPresenterTests.moc"
