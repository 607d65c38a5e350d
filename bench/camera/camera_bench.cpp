// The measure dialog's preview: fit-and-show of one camera frame (resize and
// paint into the preview), and the user-interface thread's whole cost of one
// preview tick while a stand-in camera delivers frames on its own thread.
//   QT_QPA_PLATFORM=offscreen build/bench/camera_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "qervo/camera/camera_preview.h"
#include "qervo/camera/camera_session.h"
#include "tools/camera_clips/camera_clips.h"

namespace {

// The preview control of dialog 149 is 305 x 225 dialog units: about 610 x 450
// pixels with the dialog font.
constexpr int kClientWidth = 610;
constexpr int kClientHeight = 450;

QImage CameraFrame(int width, int height) {
    const cv::Mat face = FaceFrame(7, {width, height, 25.0});
    // As the camera module delivers frames.
    return QImage(face.data, face.cols, face.rows, static_cast<qsizetype>(face.step),
                  QImage::Format_BGR888)
        .convertToFormat(QImage::Format_RGB32);
}

struct PreviewWindow {
    PreviewWindow() {
        frame.resize(kClientWidth + 2, kClientHeight + 2);
        preview = new CameraPreview(&frame);
        frame.show();
        canvas = QImage(frame.size(), QImage::Format_RGB32);
    }
    // Fit-and-show: the fit, then the paint the window system would ask for.
    void Show(const QImage& image) {
        preview->Show(image);
        QPainter painter(&canvas);
        preview->render(&painter);
    }
    QWidget frame;
    CameraPreview* preview = nullptr;
    QImage canvas;
};

void BM_FitAndShow(benchmark::State& state) {
    const QImage frame =
        CameraFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PreviewWindow window;
    for (auto _ : state) {
        window.Show(frame);
        benchmark::DoNotOptimize(window.canvas.constBits());
    }
    state.SetLabel(std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " into " +
                   std::to_string(kClientWidth) + "x" + std::to_string(kClientHeight));
}
BENCHMARK(BM_FitAndShow)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// One tick with a live stand-in camera (a 640 x 480 clip at 25 frames a
// second): take the latest frame, fit and show it. Ticks are 100 ms apart, as
// in the dialog, so the camera thread runs beside them; only the tick is timed,
// and its CPU column is the user-interface thread's alone.
void BM_PreviewTickLiveCamera(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / "camera_bench_clips";
    ClipFormat format{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 25.0};
    if (!MakeStandInFolder(folder, 50, format)) {
        state.SkipWithError("the stand-in clips could not be written");
        return;
    }
    std::filesystem::remove(std::filesystem::path(folder) / "1");
    ::setenv("STATION_CAMERAS", folder.c_str(), 1);
    CameraSession session(nullptr, CAMERA_MODULE_PATH);
    session.Open();
    for (int i = 0; i < 100 && session.LatestFrame().image.isNull(); ++i) {
        QTest::qWait(100);
    }
    if (session.LatestFrame().image.isNull()) {
        state.SkipWithError("the stand-in camera delivered no frame");
        return;
    }
    PreviewWindow window;
    for (auto _ : state) {
        window.Show(PreviewFrame(&session, ProgramFolder::OfExecutable()));
        benchmark::DoNotOptimize(window.canvas.constBits());
        state.PauseTiming();
        QTest::qWait(100);
        state.ResumeTiming();
    }
    ::unsetenv("STATION_CAMERAS");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PreviewTickLiveCamera)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
