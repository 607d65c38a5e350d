/*
 * Drives a LibreOffice process through UNO calls over a named pipe. Join has to succeed first,
 * because it fills the desktop reference that Load works from. OpenCopyOf and CreateHidden differ
 * only in the URL and load arguments they pass to Load, which returns a CalcDocument holding the
 * model and its first sheet. The document methods then call straight into the office and catch UNO
 * exceptions themselves, so callers see return values and error texts instead.
 */
#include "tools/calc_bridge/calc_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <unistd.h>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

namespace uno = com::sun::star::uno;
namespace beans = com::sun::star::beans;
namespace frame = com::sun::star::frame;
namespace sheet = com::sun::star::sheet;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// QString and OUString both hold UTF-16 code units, so the units are copied unconverted. The
// explicit length counts units, not characters: a character outside the basic plane counts as two.
OUString ToOU(const QString& text) {
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

QString FromOU(const OUString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

QString FileUrl(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

beans::PropertyValue Property(const char* name, const uno::Any& value) {
    beans::PropertyValue property;
    property.Name = OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

uno::Sequence<beans::PropertyValue> Properties(std::initializer_list<beans::PropertyValue> list) {
    return uno::Sequence<beans::PropertyValue>(list.begin(), static_cast<sal_Int32>(list.size()));
}

// A soffice on the PATH wins over the directory fixed at build time. The fallback is not tested
// for existence here; if it is missing, the failed start in Join reports it.
QString OfficeProgram() {
    const QString inPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return inPath.isEmpty() ? QStringLiteral(LIBREOFFICE_PROGRAM_DIR "/soffice") : inPath;
}

// Both ends use this text: StartOffice passes it to --accept and TryConnect resolves it behind
// "uno:". They meet only while the two strings agree.
QString ConnectionText(const QString& pipeName) {
    return QStringLiteral("pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipeName);
}

}  // namespace

CalcOptions CalcOptionsFromEnvironment() {
    CalcOptions options;
    options.pipeName = qEnvironmentVariable("CALC_BRIDGE_PIPE");
    if (options.pipeName.isEmpty()) {
        // The user id gives each user a separate default pipe: id 1000 yields "calc_bridge_1000".
        options.pipeName = QStringLiteral("calc_bridge_%1").arg(QString::number(getuid()));
    }
    options.profileDir = qEnvironmentVariable("CALC_BRIDGE_PROFILE");
    // Only the exact value "1" forces headless mode. Otherwise both display variables must be
    // unset or empty, so a Wayland session without DISPLAY still gets windows.
    options.headless =
        qEnvironmentVariable("CALC_BRIDGE_HEADLESS") == QLatin1String("1") ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    return options;
}

// ---- CalcDocument ----

struct CalcDocument::Impl {
    // The whole document, used for saving, closing and state queries; cell writes go through the
    // sheet instead. Both are references into the office and stop working once the document is
    // disposed there.
    Reference<frame::XModel> model;
    Reference<sheet::XSpreadsheet> sheet;
};

CalcDocument::CalcDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CalcDocument::~CalcDocument() = default;

// UNO takes the column before the row, the reverse of this parameter order. setString stores
// "=1+1" as those four characters, and a position outside the sheet throws, which comes back as
// false.
bool CalcDocument::SetCellText(int row, int column, const QString& text) {
    try {
        Reference<com::sun::star::text::XText> cell(impl_->sheet->getCellByPosition(column, row),
                                                    UNO_QUERY_THROW);
        cell->setString(ToOU(text));
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

// The first row sets the width, and every other row must have exactly as many texts, since the
// inner loop fills a line allocated for that width. An empty list or an empty first row counts as
// success and writes nothing.
bool CalcDocument::SetBlockTexts(int firstRow, int firstColumn, const QList<QStringList>& rows) {
    if (rows.isEmpty() || rows.front().isEmpty()) {
        return true;
    }
    try {
        const auto width = static_cast<sal_Int32>(rows.front().size());
        const auto height = static_cast<sal_Int32>(rows.size());
        // The end positions are inclusive, hence the - 1: three rows of two texts from row 4,
        // column 1 cover rows 4 to 6 and columns 1 to 2.
        Reference<sheet::XCellRangeData> range(
            impl_->sheet->getCellRangeByPosition(firstColumn, firstRow, firstColumn + width - 1,
                                                 firstRow + height - 1),
            UNO_QUERY_THROW);
        uno::Sequence<uno::Sequence<uno::Any>> block(height);
        uno::Sequence<uno::Any>* line = block.getArray();
        for (const QStringList& texts : rows) {
            *line = uno::Sequence<uno::Any>(width);
            uno::Any* cell = line->getArray();
            for (const QString& text : texts) {
                *cell++ <<= ToOU(text);
            }
            ++line;
        }
        // The array must have the same height and width as the range, which holds because both
        // come from the same two values. Strings passed this way are not parsed as formulas.
        range->setDataArray(block);
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

bool CalcDocument::SetCellBold(int row, int column) {
    try {
        Reference<beans::XPropertySet> cell(impl_->sheet->getCellByPosition(column, row),
                                            UNO_QUERY_THROW);
        // The weight is passed as a float, the type CharWeight is declared with.
        cell->setPropertyValue(OUString("CharWeight"), uno::Any(150.0f));
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

// A document that is gone also reads as unmodified, so false means "no changes" only while IsAlive
// is true.
bool CalcDocument::IsModified() const {
    try {
        Reference<com::sun::star::util::XModifiable> modifiable(impl_->model, UNO_QUERY_THROW);
        return modifiable->isModified();
    } catch (const uno::Exception&) {
        return false;
    }
}

// Starts out false for documents from OpenCopyOf and CreateHidden, since both are untitled until
// somebody saves them.
bool CalcDocument::HasLocation() const {
    try {
        Reference<frame::XStorable> storable(impl_->model, UNO_QUERY_THROW);
        return storable->hasLocation();
    } catch (const uno::Exception&) {
        return false;
    }
}

// The URL is thrown away; what counts is whether the call into the office succeeds.
bool CalcDocument::IsAlive() const {
    try {
        impl_->model->getURL();  // throws once the document is disposed
        return true;
    } catch (const uno::Exception&) {
        return false;
    }
}

bool CalcDocument::StoreCopy(const QString& path, const QString& filterName, QString* error) {
    try {
        Reference<frame::XStorable> storable(impl_->model, UNO_QUERY_THROW);
        uno::Sequence<beans::PropertyValue> args =
            Properties({Property("FilterName", uno::Any(ToOU(filterName))),
                        Property("Overwrite", uno::Any(true))});
        // A prefix test picks out the text filters: "Text - txt - csv (StarCalc)" gets the extra
        // options, "MS Excel 97" does not. The new list is built in full from the two old entries
        // before it replaces args.
        if (filterName.startsWith(QLatin1String("Text"))) {
            // comma, double quote, UTF-8, start at line 1
            args = Properties(
                {args[0], args[1], Property("FilterOptions", uno::Any(OUString("44,34,76,1")))});
        }
        // storeToURL exports without adopting the target, unlike storeAsURL, which would make it
        // the document's own location.
        storable->storeToURL(ToOU(FileUrl(path)), args);
        return true;
    } catch (const uno::Exception& e) {
        if (error)
            *error = FromOU(e.Message);
        return false;
    }
}

void CalcDocument::Close() {
    try {
        Reference<com::sun::star::util::XCloseable> closeable(impl_->model, UNO_QUERY_THROW);
        // With true, whoever vetoes the close takes over the duty to close the document later, so
        // a veto needs no handling here. A document already disposed ends in the same silent
        // catch.
        closeable->close(true);
    } catch (const uno::Exception&) {
    }
}

// ---- CalcSession ----

struct CalcSession::Impl {
    // The context of this process, needed to create the resolver. The references are filled in
    // order: local, then office through the pipe, then desktop from the office's context.
    Reference<uno::XComponentContext> local;
    Reference<uno::XComponentContext> office;
    Reference<frame::XDesktop2> desktop;
    CalcOptions options;

    // False means only that nobody is listening on the pipe yet, so Join may try again. Other UNO
    // exceptions pass through to Join, which gives up at once with their message.
    bool TryConnect() {
        try {
            Reference<com::sun::star::bridge::XUnoUrlResolver> resolver =
                com::sun::star::bridge::UnoUrlResolver::create(local);
            office.set(resolver->resolve(ToOU("uno:" + ConnectionText(options.pipeName))),
                       UNO_QUERY_THROW);
            desktop = frame::Desktop::create(office);
            return true;
        } catch (const com::sun::star::connection::NoConnectException&) {
            return false;
        }
    }

    // True means the process was launched, not that it accepts connections; the pipe appears
    // later, which is why Join polls. With --nodefault the office opens no start window of its
    // own, as Load supplies the documents.
    bool StartOffice() {
        QStringList args{QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                         QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("--accept=") + ConnectionText(options.pipeName)};
        if (options.headless) {
            args << QStringLiteral("--headless");
        }
        if (!options.profileDir.isEmpty()) {
            QDir().mkpath(options.profileDir);
            // UserInstallation expects a file URL, not a plain path.
            args << QStringLiteral("-env:UserInstallation=") + FileUrl(options.profileDir);
        }
        // The office process outlives the bridge: it must not hold the bridge's output.
        QProcess process;
        process.setProgram(OfficeProgram());
        process.setArguments(args);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Started detached, so destroying the QProcess on return does not end the office.
        return process.startDetached();
    }

    std::unique_ptr<CalcDocument> Load(const QString& url,
                                       const uno::Sequence<beans::PropertyValue>& args,
                                       QString* error) {
        try {
            Reference<frame::XComponentLoader> loader(desktop, UNO_QUERY_THROW);
            Reference<com::sun::star::lang::XComponent> component =
                loader->loadComponentFromURL(ToOU(url), OUString("_blank"), 0, args);
            // The plain query yields an empty reference instead of throwing, so a text document
            // and a load that returned nothing both reach the message below.
            Reference<sheet::XSpreadsheetDocument> spreadsheet(component, UNO_QUERY);
            if (!spreadsheet.is()) {
                if (error)
                    *error = QStringLiteral("%1 is not a spreadsheet").arg(url);
                return nullptr;
            }
            Reference<com::sun::star::container::XIndexAccess> sheets(spreadsheet->getSheets(),
                                                                      UNO_QUERY_THROW);
            auto impl = std::make_unique<CalcDocument::Impl>();
            impl->model.set(component, UNO_QUERY_THROW);
            impl->sheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
            // make_unique cannot reach the private constructor; this code can, through
            // CalcDocument's friend declaration for CalcSession.
            return std::unique_ptr<CalcDocument>(new CalcDocument(std::move(impl)));
        } catch (const uno::Exception& e) {
            if (error)
                *error = FromOU(e.Message);
            return nullptr;
        }
    }
};

CalcSession::CalcSession() : impl_(std::make_unique<Impl>()) {}
// Defaulted here because Impl is complete only in this file. Destroying the session does not end
// the office; that takes TerminateOffice.
CalcSession::~CalcSession() = default;

QString CalcSession::Join(const CalcOptions& options) {
    impl_->options = options;
    try {
        // Has to be set before the bootstrap call below, which reads it to find the UNO services.
        // A value already in the environment is kept.
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP")) {
            qputenv("URE_BOOTSTRAP",
                    "vnd.sun.star.pathname:" LIBREOFFICE_PROGRAM_DIR "/fundamentalrc");
        }
        impl_->local = cppu::defaultBootstrap_InitialComponentContext();
        // An office already listening is joined as it is; the headless and profile options matter
        // only when one has to be started.
        if (impl_->TryConnect()) {
            return {};
        }
        if (!impl_->StartOffice()) {
            return QStringLiteral("LibreOffice Calc could not be started (%1)")
                .arg(OfficeProgram());
        }
        QElapsedTimer waited;
        waited.start();
        // Blocks the calling thread, trying every 200 ms. The default of 60000 ms allows at most
        // about 300 tries, fewer as each try takes time itself.
        while (waited.elapsed() < options.startTimeoutMs) {
            QThread::msleep(200);
            if (impl_->TryConnect()) {
                return {};
            }
        }
        return QStringLiteral("LibreOffice Calc did not answer within %1 s")
            .arg(options.startTimeoutMs / 1000);
    } catch (const uno::Exception& e) {
        return QStringLiteral("LibreOffice Calc: %1").arg(FromOU(e.Message));
    }
}

std::unique_ptr<CalcDocument> CalcSession::OpenCopyOf(const QString& path, QString* error) {
    const uno::Sequence<beans::PropertyValue> args =
        Properties({Property("AsTemplate", uno::Any(true))});
    return impl_->Load(FileUrl(path), args, error);
}

// The factory URL makes the office create a new spreadsheet instead of loading a file. No window
// shows it, so the caller has to Close it; no user can.
std::unique_ptr<CalcDocument> CalcSession::CreateHidden(QString* error) {
    const uno::Sequence<beans::PropertyValue> args =
        Properties({Property("Hidden", uno::Any(true))});
    return impl_->Load(QStringLiteral("private:factory/scalc"), args, error);
}

void CalcSession::TerminateOffice() {
    try {
        // Empty unless a Join succeeded, in which case there is nothing to end.
        if (impl_->desktop.is()) {
            impl_->desktop->terminate();
        }
    } catch (const uno::Exception&) {
        // the office closing its end of the pipe while answering is expected
    }
}
