/*
 * Checks that a setting resolves to its stored value first and to its built-in default otherwise,
 * and that a change made through a setter lands in the user's store. The tests reach that store in
 * two ways, through Preferences and through a default-constructed QSettings, which meet in the
 * same file thanks to the names set in initTestCase(). init() moves the store to a new directory
 * before each test function and each data row, so no test depends on what another one wrote.
 */
#include "Preferences.hpp"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Every test gets an empty settings store of its own; a new Preferences object over it is what the
// application sees after a restart.
class PreferencesTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> store;

    static QStringList storedKeys() { return QSettings().allKeys(); }

private slots:
    // Runs once, before the first init(). A default-constructed QSettings derives its file from
    // these names and cannot store anything without an organization name.
    void initTestCase() {
        QCoreApplication::setOrganizationName("heic-converter-tests");
        QCoreApplication::setApplicationName("PreferencesTests");
    }

    void init() {
        store = std::make_unique<QTemporaryDir>();
        QVERIFY(store->isValid());
        // setPath() affects only QSettings objects created afterwards, so a test must build its
        // Preferences inside its own body, after this call.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    }

    void sharedInstanceIsCreatedOnce() {
        auto& first = Preferences::sharedInstance();
        auto& second = Preferences::sharedInstance();
        QCOMPARE(&first, &second);
        QVERIFY(first.inited());
        QCOMPARE(first.properties().size(), 14);
    }

    void keysAreWalkedFromTheLastPropertyToTheFirst() {
        Preferences const preferences;
        QStringList const expected{"promoServer",
                                   "firstLaunch",
                                   "automaticallyCheckForUpdates",
                                   "existingOutputs",
                                   "exportLocationBookmark",
                                   "videoDownscale",
                                   "videoQuality",
                                   "videoFormat",
                                   "keepMotionVideo",
                                   "keepHDR",
                                   "keepEXIF",
                                   "imageDownscale",
                                   "imageQuality",
                                   "imageFormat"};
        // The comparison is ordered, so declaring a new property changes this list as well as the
        // count of 14 checked above.
        QCOMPARE(preferences.properties(), expected);
    }

    void builtInValuesComeFromTheDefaultsResource() {
        Preferences const preferences;
        QCOMPARE(preferences.imageFormat(), 0);
        QCOMPARE(preferences.imageQuality(), 90);
        QCOMPARE(preferences.imageDownscale(), 0.0);
        QCOMPARE(preferences.keepEXIF(), true);
        QCOMPARE(preferences.keepHDR(), true);
        QCOMPARE(preferences.keepMotionVideo(), true);
        QCOMPARE(preferences.videoFormat(), 0);
        QCOMPARE(preferences.videoQuality(), 70);
        QCOMPARE(preferences.videoDownscale(), 0.0);
        QCOMPARE(preferences.automaticallyCheckForUpdates(), false);
        QCOMPARE(preferences.firstLaunch(), true);
        QVERIFY(preferences.exportLocationBookmark().isEmpty());
        QVERIFY(preferences.promoServer().isEmpty());
        // The preference and the conversion parameter are separate enums: askFirst has to arrive
        // in the parameters as Replace.
        QCOMPARE(preferences.existingOutputs(), Preferences::askFirst);
        QCOMPARE(preferences.conversionParams().existingOutputs,
                 HEICConversionParams::ExistingOutputs::Replace);
        // Fallback values answer for the keys; they are not copied into the user's store.
        QVERIFY(storedKeys().isEmpty());
    }

    void withoutDefaultsOnlyStoredValuesCount() {
        // The temporary QSettings writes its change out when it is destroyed at the end of this
        // statement, before Preferences is built.
        QSettings().setValue("imageQuality", 55);
        Preferences const preferences("/nonexistent/Defaults.plist");
        QCOMPARE(preferences.imageQuality(), 55);
        // With no defaults to fall back on, an unset key reads as zero or false: videoQuality
        // gives 0 instead of 70, keepEXIF false instead of true.
        QCOMPARE(preferences.videoQuality(), 0);
        QCOMPARE(preferences.keepEXIF(), false);
    }

    // Each value must differ from the built-in one, such as 30 against 90 for imageQuality;
    // otherwise the test could pass without anything having been stored.
    void valuesSurviveARestart_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("imageFormat") << QByteArray("imageFormat") << QVariant(qint64(1));
        QTest::newRow("imageQuality") << QByteArray("imageQuality") << QVariant(30);
        QTest::newRow("imageDownscale") << QByteArray("imageDownscale") << QVariant(1.5);
        QTest::newRow("keepEXIF") << QByteArray("keepEXIF") << QVariant(false);
        QTest::newRow("keepHDR") << QByteArray("keepHDR") << QVariant(false);
        QTest::newRow("keepMotionVideo") << QByteArray("keepMotionVideo") << QVariant(false);
        QTest::newRow("videoFormat") << QByteArray("videoFormat") << QVariant(qint64(1));
        QTest::newRow("videoQuality") << QByteArray("videoQuality") << QVariant(10);
        QTest::newRow("videoDownscale") << QByteArray("videoDownscale") << QVariant(2.0);
        QTest::newRow("exportLocationBookmark")
            << QByteArray("exportLocationBookmark") << QVariant(QByteArray("/home/user/Pictures/out"));
        QTest::newRow("automaticallyCheckForUpdates")
            << QByteArray("automaticallyCheckForUpdates") << QVariant(true);
        QTest::newRow("firstLaunch") << QByteArray("firstLaunch") << QVariant(false);
        QTest::newRow("promoServer") << QByteArray("promoServer") << QVariant(QString("https://example.org"));
    }

    void valuesSurviveARestart() {
        QFETCH(QByteArray, key);
        QFETCH(QVariant, value);
        {
            Preferences before;
            QVERIFY(before.property(key) != value);
            // setProperty() returns false for a name that is not a declared property, so a
            // misspelt key in a row fails here.
            QVERIFY(before.setProperty(key, value));
        }
        // The first object is gone by now, so the value can only come from the store.
        Preferences const after;
        QCOMPARE(after.property(key), value);
    }

    void aChangeIsWrittenAtOnce() {
        Preferences preferences;
        preferences.setKeepEXIF(false);
        // Another reader of the store file sees the change without any further step.
        QSettings reader(QSettings().fileName(), QSettings::NativeFormat);
        QVERIFY(reader.contains("keepEXIF"));
        QCOMPARE(reader.value("keepEXIF").toBool(), false);
        // Setting one property must not write the others, or today's defaults would be frozen into
        // the user's store.
        QCOMPARE(storedKeys(), QStringList{"keepEXIF"});
    }

    // inited and properties describe the object itself, so their setters must leave no key behind.
    void bookkeepingPropertiesAreNotStored() {
        Preferences preferences;
        preferences.setInited(false);
        preferences.setProperties({"x"});
        QVERIFY(storedKeys().isEmpty());
    }

    void aStoredValueBeatsTheDefaults() {
        QSettings().setValue("imageFormat", 1);
        Preferences const preferences;
        QCOMPARE(preferences.imageFormat(), 1);
        // The fallback works key by key: imageFormat is stored as 1 and wins over the default 0,
        // while imageQuality still answers 90.
        QCOMPARE(preferences.imageQuality(), 90);
    }
};

QTEST_MAIN(PreferencesTests)
#include "PreferencesTests.moc"
