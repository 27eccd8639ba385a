#include "MainWindowController.hpp"

#include "ConversionFacade.hpp"
#include "DropView.hpp"
#include "HEICFile.hpp"
#include "HEICFileListModel.hpp"
#include "KSEvent.hpp"
#include "Preferences.hpp"
#include "SheetPresenter.hpp"
#include "WindowBatch.hpp"
#include "transformers/ImageFormatToTextColorTransformer.hpp"
#include "transformers/Inverse40Divider10Transformer.hpp"
#include "transformers/PowerToFractionTransformer.hpp"
#include "transformers/PowerToPercentTransformer.hpp"
#include "transformers/QualityTransformer.hpp"
#include "ui_MainWindowController.h"

#include <QCloseEvent>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QXmlStreamReader>

namespace {

constexpr int promoHeight = 90;
constexpr qint64 pngFormat = 1;
constexpr qint64 maximumPromoSize = 8 * 1024 * 1024;

QString formatName() {
    return Preferences::sharedInstance().imageFormat() == pngFormat ? "PNG" : "JPEG";
}

// Connects a slider to a setting in both directions through a transformer.
template <typename T>
void bindSlider(QSlider* slider, ValueTransformer const& transformer, T (Preferences::*getter)() const,
                void (Preferences::*setter)(T), void (Preferences::*changed)()) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [slider, &transformer, &preferences, getter] {
        QSignalBlocker const blocker(slider);
        slider->setValue(
            qRound(transformer.transformedValue(QVariant::fromValue((preferences.*getter)())).toDouble()));
    };
    QObject::connect(&preferences, changed, slider, show);
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [&transformer, &preferences, setter](int position) {
                         (preferences.*setter)(transformer.reverseTransformedValue(position).value<T>());
                     });
    show();
}

// Shows a setting as text in a label, through a function of its value.
template <typename T, typename Text>
void bindLabel(QLabel* label, T (Preferences::*getter)() const, void (Preferences::*changed)(), Text text) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [label, &preferences, getter, text] { label->setText(text((preferences.*getter)())); };
    QObject::connect(&preferences, changed, label, show);
    show();
}

template <typename T>
void bindComboBox(QComboBox* box, T (Preferences::*getter)() const, void (Preferences::*setter)(T),
                  void (Preferences::*changed)()) {
    auto& preferences = Preferences::sharedInstance();
    auto const show = [box, &preferences, getter] {
        QSignalBlocker const blocker(box);
        box->setCurrentIndex(static_cast<int>((preferences.*getter)()));
    };
    QObject::connect(&preferences, changed, box, show);
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [&preferences, setter](int index) { (preferences.*setter)(static_cast<T>(index)); });
    show();
}

QString qualityText(int quality) {
    return QString::number(quality);
}

QString downscaleText(double downscale) {
    static PowerToPercentTransformer const percent;
    static PowerToFractionTransformer const fraction;
    return MainWindowController::tr("%1 (%2 of the pixels)")
        .arg(percent.transformedValue(downscale).toString(), fraction.transformedValue(downscale).toString());
}

QString standardizedFolder(QString const& folder) {
    QFileInfo const info(folder);
    auto const canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The files found under the given paths, in order: folders are walked recursively.
struct Examination {
    QStringList found;
    bool refused = false;
};

bool canBeListed(QString const& path) {
    // A listed file must be something the converter can read: a readable regular file (a folder or
    // a socket named x.heic cannot be converted).
    QFileInfo const info(path);
    return info.isFile() && info.isReadable();
}

Examination examine(QStringList const& paths) {
    Examination result;
    for (auto const& path : paths) {
        QFileInfo const info(path);
        if (!info.exists()) {
            continue;
        }
        QStringList candidates;
        if (info.isDir()) {
            QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                 QDirIterator::Subdirectories);
            while (entries.hasNext()) {
                candidates << entries.next();
            }
        } else {
            candidates << path;
        }
        for (auto const& candidate : candidates) {
            if (!HEICFile::isCompatibleExtension(QFileInfo(candidate).suffix())) {
                continue;
            }
            if (canBeListed(candidate)) {
                result.found << candidate;
            } else {
                result.refused = true;
            }
        }
    }
    return result;
}

std::optional<std::pair<QString, QString>> readPromoDocument(QByteArray const& document) {
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement()) {
        return std::nullopt;
    }
    QString imageURL;
    QString url;
    bool seenImageURL = false;
    bool seenURL = false;
    while (xml.readNextStartElement()) {
        auto const name = xml.name().toString();
        if (name == "imageURL" && !seenImageURL) {
            imageURL = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            seenImageURL = true;
        } else if (name == "url" && !seenURL) {
            url = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            seenURL = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError() || imageURL.isEmpty() || url.isEmpty()) {
        return std::nullopt;
    }
    return std::make_pair(imageURL, url);
}

bool isHttps(QUrl const& url) {
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

bool isWebAddress(QUrl const& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

QNetworkRequest secureRequest(QUrl const& url) {
    QNetworkRequest request(url);
    // Never follow a redirect from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    return request;
}

std::shared_ptr<SheetPresenter> defaultSheets() {
    static auto const presenter = std::make_shared<SheetPresenter>();
    return presenter;
}

} // namespace

MainWindowController::MainWindowController(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindowController>()),
      model(new HEICFileListModel(this)), sheets(defaultSheets()) {
    ui->setupUi(this);
    windowDidLoad();
}

MainWindowController::MainWindowController(QList<QUrl> const& files, QWidget* parent)
    : MainWindowController(parent) {
    QStringList paths;
    for (auto const& url : files) {
        paths << url.toLocalFile();
    }
    addFiles(paths);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::windowDidLoad() {
    dropView()->setOnDrag([](QDropEvent const&) { return Qt::CopyAction; });
    QPointer<MainWindowController> const controller(this);
    dropView()->setOnDrop(
        [controller](QDropEvent const& drop) { return controller && controller->drop(drop); });

    auto* hint = new QLabel(tr("Drop to add"), dropView());
    hint->setObjectName("dropHint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setStyleSheet(
        "background-color: rgba(0, 0, 0, 64); color: white; font-size: 18pt; font-weight: bold;");
    hint->hide();

    ui->fileList->setModel(model);
    ui->fileList->setAcceptDrops(false);
    ui->fileList->viewport()->setAcceptDrops(false);

    // The banner starts collapsed; it opens only once a promotion has been loaded.
    promoView()->setMaximumHeight(0);
    promoView()->hide();

    connect(ui->openButton, &QPushButton::clicked, this, &MainWindowController::open);
    connect(ui->convertButton, &QPushButton::clicked, this, &MainWindowController::convert);
    connect(ui->cancelButton, &QPushButton::clicked, this, &MainWindowController::cancel);
    connect(ui->promoButton, &QPushButton::clicked, this, &MainWindowController::openPromo);
    connect(model, &HEICFileListModel::filesChanged, this, &MainWindowController::filesChanged);
    connect(this, &MainWindowController::filesChanged, this, &MainWindowController::updateState);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::updateState);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::showProgress);
    connect(this, &MainWindowController::conversionProgressChanged, this,
            &MainWindowController::showProgress);
    connect(this, &MainWindowController::loadingChanged, this, &MainWindowController::showProgress);
    connect(this, &MainWindowController::conversionMessageChanged, this,
            [this] { ui->messageLabel->setText(_conversionMessage); });
    bindSettings();
    updateState();
}

void MainWindowController::bindSettings() {
    static QualityTransformer const quality;
    static Inverse40Divider10Transformer const downscale;
    static ImageFormatToTextColorTransformer const formatColor;
    using P = Preferences;

    bindComboBox(ui->imageFormatBox, &P::imageFormat, &P::setImageFormat, &P::imageFormatChanged);
    bindSlider(ui->imageQualitySlider, quality, &P::imageQuality, &P::setImageQuality,
               &P::imageQualityChanged);
    bindLabel(ui->imageQualityValue, &P::imageQuality, &P::imageQualityChanged, qualityText);
    bindSlider(ui->imageDownscaleSlider, downscale, &P::imageDownscale, &P::setImageDownscale,
               &P::imageDownscaleChanged);
    bindLabel(ui->imageDownscaleValue, &P::imageDownscale, &P::imageDownscaleChanged, downscaleText);
    auto& preferences = Preferences::sharedInstance();
    ui->keepEXIFBox->setChecked(preferences.keepEXIF());
    connect(&preferences, &P::keepEXIFChanged, ui->keepEXIFBox,
            [this, &preferences] { ui->keepEXIFBox->setChecked(preferences.keepEXIF()); });
    connect(ui->keepEXIFBox, &QCheckBox::toggled, &preferences, &P::setKeepEXIF);

    // Quality and EXIF do not apply to PNG output: their controls are greyed out then.
    auto const showFormat = [this, &preferences] {
        auto const format = preferences.imageFormat();
        auto palette = ui->imageQualityLabel->palette();
        palette.setColor(QPalette::WindowText, formatColor.transformedValue(format).value<QColor>());
        ui->imageQualityLabel->setPalette(palette);
        ui->imageQualityValue->setPalette(palette);
        ui->imageQualitySlider->setEnabled(format != pngFormat);
        ui->keepEXIFBox->setEnabled(format != pngFormat);
    };
    connect(&preferences, &P::imageFormatChanged, this, showFormat);
    showFormat();

    bindComboBox(ui->videoFormatBox, &P::videoFormat, &P::setVideoFormat, &P::videoFormatChanged);
    bindSlider(ui->videoQualitySlider, quality, &P::videoQuality, &P::setVideoQuality,
               &P::videoQualityChanged);
    bindLabel(ui->videoQualityValue, &P::videoQuality, &P::videoQualityChanged, qualityText);
    bindSlider(ui->videoDownscaleSlider, downscale, &P::videoDownscale, &P::setVideoDownscale,
               &P::videoDownscaleChanged);
    bindLabel(ui->videoDownscaleValue, &P::videoDownscale, &P::videoDownscaleChanged, downscaleText);
}

void MainWindowController::showProgress() {
    // While added folders are still being looked through, the bar says that something is going on.
    constexpr int steps = 1000;
    ui->progressBar->setRange(0, _loading && !_converting ? 0 : steps);
    ui->progressBar->setValue(qRound(_conversionProgress * steps));
}

void MainWindowController::updateState() {
    ui->listStack->setCurrentWidget(files().isEmpty() ? ui->emptyPage : ui->listPage);
    ui->convertButton->setEnabled(!_converting && !files().isEmpty());
    ui->cancelButton->setEnabled(_converting);
}

QList<HEICFile*> MainWindowController::files() const {
    return model->files();
}

void MainWindowController::setLoading(bool value) {
    if (_loading != value) {
        _loading = value;
        emit loadingChanged();
    }
}

void MainWindowController::setConverting(bool value) {
    if (_converting != value) {
        _converting = value;
        emit convertingChanged();
    }
}

void MainWindowController::setConversionProgress(double value) {
    if (_conversionProgress != value) {
        _conversionProgress = value;
        emit conversionProgressChanged();
    }
}

void MainWindowController::setConversionMessage(QString const& value) {
    if (_conversionMessage != value) {
        _conversionMessage = value;
        emit conversionMessageChanged();
    }
}

void MainWindowController::setPromoImage(QImage const& value) {
    _promoImage = value;
    ui->promoButton->setIcon(QIcon(QPixmap::fromImage(value)));
    if (!value.isNull()) {
        promoView()->setMaximumHeight(promoHeight);
        promoView()->setMinimumHeight(promoHeight);
        promoView()->show();
    }
    emit promoImageChanged();
}

void MainWindowController::setPromoURL(QUrl const& value) {
    if (_promoURL != value) {
        _promoURL = value;
        ui->promoButton->setToolTip(value.toDisplayString());
        emit promoURLChanged();
    }
}

DropView* MainWindowController::dropView() const {
    return ui->dropView;
}

QWidget* MainWindowController::promoView() const {
    return ui->promoView;
}

void MainWindowController::setSheetPresenter(std::shared_ptr<SheetPresenter> presenter) {
    sheets = std::move(presenter);
}

SheetPresenter& MainWindowController::sheetPresenter() const {
    return *sheets;
}

void MainWindowController::setNetworkAccessManager(QNetworkAccessManager* manager) {
    network = manager;
}

bool MainWindowController::drop(QDropEvent const& drop) {
    addFiles(DropView::localFiles(drop.mimeData()));
    return true;
}

void MainWindowController::addFiles(QStringList const& paths) {
    setLoading(true);
    QPointer<MainWindowController> const window(this);
    QThreadPool::globalInstance()->start(
        [window, paths] {
            auto const result = examine(paths);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [window, result] {
                    if (!window) {
                        return;
                    }
                    QList<HEICFile*> found;
                    for (auto const& path : result.found) {
                        found << new HEICFile(path);
                    }
                    KSEvent::shared().track(
                        "Add Files", {{"Count", QString::asprintf(
                                                    "%llu", static_cast<unsigned long long>(found.size()))}});
                    window->model->addObjects(found);
                    window->setLoading(false);
                    if (result.refused) {
                        window->showAlert(tr("Warning"),
                                          tr("Some files were not recognized as valid HEIC files."));
                    }
                },
                Qt::QueuedConnection);
        },
        QThread::HighPriority);
}

void MainWindowController::open() {
    QPointer<MainWindowController> const window(this);
    sheets->chooseFiles(this, [window](QStringList const& files) {
        if (window && !files.isEmpty()) {
            window->addFiles(files);
        }
    });
}

void MainWindowController::showAlert(QString const& message, QString const& informative,
                                     QStringList const& buttons, std::function<void(int)> answered) {
    sheets->showAlert(this, {message, informative, buttons.isEmpty() ? QStringList{tr("OK")} : buttons},
                      std::move(answered));
}

void MainWindowController::convert() {
    auto const bookmark = QString::fromUtf8(Preferences::sharedInstance().exportLocationBookmark());
    auto const initial = !bookmark.isEmpty() && QFileInfo(bookmark).isDir() ? bookmark : QString();
    QPointer<MainWindowController> const window(this);
    sheets->chooseFolder(this, initial, [window](QString const& folder) {
        if (window && !folder.isEmpty()) {
            window->startConversion(folder);
        }
    });
}

void MainWindowController::startConversion(QString const& folder) {
    // The last destination is remembered as a plain path.
    Preferences::sharedInstance().setExportLocationBookmark(folder.toUtf8());
    setConverting(true);
    if (holdsListedFiles(folder)) {
        setConverting(false);
        showAlert(
            tr("Invalid Destination Folder"),
            tr("Please select a destination folder that does not contain any of the files to convert."));
        return;
    }
    auto const batch = std::make_shared<WindowBatch>(this, folder, formatName());
    KSEvent::shared().track("Convert Files", batch->properties());
    ConversionFacade::convertFiles(files(), folder, Preferences::sharedInstance().conversionParams(),
                                   WindowBatch::callbacks(batch));
}

bool MainWindowController::holdsListedFiles(QString const& folder) const {
    auto const destination = standardizedFolder(folder);
    return std::any_of(files().cbegin(), files().cend(), [&destination](HEICFile* file) {
        return standardizedFolder(QFileInfo(file->path()).absolutePath()) == destination;
    });
}

void MainWindowController::cancel() {
    ConversionFacade::cancelConverters();
}

void MainWindowController::openPromo() {
    KSEvent::shared().track("About Corvina");
    // The address comes from a downloaded document: only web addresses are opened.
    if (isWebAddress(_promoURL)) {
        sheets->openUrl(_promoURL);
    }
}

void MainWindowController::loadPromo() {
    QUrl server(Preferences::sharedInstance().promoServer());
    if (!isHttps(server)) {
        return;
    }
    if (!network) {
        network = new QNetworkAccessManager(this);
    }
    server.setPath("/promos/converter.xml");
    auto* reply = network->get(secureRequest(server));
    QPointer<MainWindowController> const window(this);
    connect(reply, &QNetworkReply::finished, this, [window, reply] {
        reply->deleteLater();
        if (!window || reply->error() != QNetworkReply::NoError) {
            return;
        }
        auto const document = readPromoDocument(reply->read(maximumPromoSize));
        if (!document) {
            return;
        }
        QUrl const imageURL(document->first);
        QUrl const target(document->second);
        if (isHttps(imageURL) && isWebAddress(target)) {
            window->fetchPromoImage(imageURL, target);
        }
    });
}

void MainWindowController::fetchPromoImage(QUrl const& imageURL, QUrl const& target) {
    auto* reply = network->get(secureRequest(imageURL));
    QPointer<MainWindowController> const window(this);
    connect(reply, &QNetworkReply::finished, this, [window, reply, target] {
        reply->deleteLater();
        if (!window || reply->error() != QNetworkReply::NoError) {
            return;
        }
        auto const image = QImage::fromData(reply->read(maximumPromoSize));
        if (image.isNull()) {
            return;
        }
        window->setPromoURL(target);
        window->setPromoImage(image.scaled(550, promoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    emit windowWillClose(this);
    QMainWindow::closeEvent(event);
}
