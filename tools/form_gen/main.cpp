// form_gen [<path>]: writes QERVOForm.xls (by default into
// resources/qervo/runtime of the source tree) with a private headless office.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "tools/calc_bridge/calc_session.h"
#include "tools/form_gen/qervo_form.h"

// Takes the output path from the first argument, joins an office of its own, lets WriteQervoForm
// fill and store the form, and turns any error text into a message on stderr and exit code 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = args.size() > 1 ? args[1]
                                         : QStringLiteral(FORM_GEN_SOURCE_DIR
                                                          "/resources/qervo/runtime/QERVOForm.xls");
    // Declared before calc, so it is destroyed after it and the profile folder outlasts the
    // session.
    QTemporaryDir profile;
    CalcOptions options;
    options.pipeName = QStringLiteral("form_gen_%1").arg(QCoreApplication::applicationPid());
    options.profileDir = profile.path();
    options.headless = true;

    CalcSession calc;
    QString error = calc.Join(options);
    if (error.isEmpty()) {
        error = WriteQervoForm(calc, path);
        // Reached after a failed write as well; only a failed Join skips it.
        calc.TerminateOffice();
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "form_gen: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return 0;
}
