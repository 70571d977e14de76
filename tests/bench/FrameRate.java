import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.stream.Stream;

import vizodozu.camera.*;

/**
 * Frames per second of Acquire, Acquire8 and AcquireRGB in a real JVM on the
 * simulated camera, and how each frame's time divides between the library
 * with the converter and waiting for the camera. Run by hand, not by ctest,
 * from the repository after a build:
 *
 * <pre>
 * java -XX:-UsePerfData -cp build/java/VizodozuCamera.jar:/usr/share/java/gson.jar tests/bench/FrameRate.java build/stage [frames]
 * </pre>
 *
 * Each model runs free, on the whole sensor, at the faster of its two pixel
 * rates (the second) with every ADC and its shortest exposure, 1 us. A frame's time is that of one call
 * asking for a new frame (the camera's frame time sets it); the library's
 * part is that of the same call asking for the frame it already has, which
 * leaves out only the wait: the delivery from the camera buffer, the
 * conversion, and the Java array's passage through JNI.
 */
public final class FrameRate {
    static final String[] MODELS = {"mono12-2048", "color12-p1"};

    interface Call {
        void acquire(Camera camera, boolean newFrame);
    }

    public static void main(String[] args) throws IOException {
        if (args.length < 1) {
            System.err.println("usage: FrameRate <stage folder> [frames]");
            System.exit(2);
        }
        Path stage = Paths.get(args[0]).toAbsolutePath();
        int frames = args.length > 1 ? Integer.parseInt(args[1]) : 40;
        Path scratch = Files.createTempDirectory("frame-rate");
        List<String> table = new ArrayList<>();
        table.add("| Model | Call | Frames/s | Frame (ms) | Library + converter (ms) | Share | Waiting for the camera |");
        table.add("|---|---|---|---|---|---|---|");
        try {
            // One JVM loads the library once, so every model uses the same
            // private copy of the stage folder; its data file names the model.
            SimulatorFolder folder = SimulatorFolder.copy(stage, scratch);
            for (String model : MODELS) {
                folder.selectModel(model);
                try (Camera camera = Camera.open(scratch.toString())) {
                    measure(camera, model, frames, table);
                }
            }
        } finally {
            try (Stream<Path> files = Files.walk(scratch)) {
                files.sorted((a, b) -> b.compareTo(a)).forEach(p -> p.toFile().delete());
            }
        }
        System.out.println();
        table.forEach(System.out::println);
    }

    static void measure(Camera camera, String model, int frames, List<String> table) {
        CameraDescription d = camera.describe();
        CameraSettings settings = CameraSettings.forFullSensor(d);
        settings.triggerMode = CameraSettings.TriggerMode.FREE_RUN;
        settings.exposure = 1;
        settings.exposureTimebase = CameraSettings.Timebase.MICROSECONDS;
        settings.pixelRateIndex = 1;
        settings.adcSetting = d.adcCount - 1;
        camera.setUp(settings);
        int pixels = camera.imageWidth() * camera.imageHeight();
        short[] raw = new short[pixels];
        byte[] grey = new byte[pixels];
        int[] rgb = new int[pixels];
        String[] names = {"Acquire", "Acquire8", "AcquireRGB"};
        Call[] calls = {(c, n) -> c.acquireRaw(raw, n), (c, n) -> c.acquireGrey(grey, n),
                        (c, n) -> c.acquireColour(rgb, n)};
        System.out.printf(Locale.ROOT, "%s: %d x %d, free run, 1 us exposure, pixel rate #2, %d ADC(s)%n", model,
                          camera.imageWidth(), camera.imageHeight(), settings.adcSetting + 1);
        camera.start();
        try {
            for (int i = 0; i < names.length; i++) {
                // Warm-up: the JIT, the caches and the camera's rhythm.
                for (int k = 0; k < 5; k++) calls[i].acquire(camera, true);
                long start = System.nanoTime();
                for (int k = 0; k < frames; k++) calls[i].acquire(camera, true);
                double frameMs = (System.nanoTime() - start) / 1e6 / frames;
                double[] again = new double[frames];
                for (int k = 0; k < frames; k++) {
                    long t = System.nanoTime();
                    calls[i].acquire(camera, false);
                    again[k] = (System.nanoTime() - t) / 1e6;
                }
                Arrays.sort(again);
                double libraryMs = again[frames / 2];  // the median: a busy machine disturbs some calls
                String row = String.format(Locale.ROOT, "| %s | %s | %.1f | %.1f | %.2f | %.1f %% | %.1f %% |", model,
                                           names[i], 1000 / frameMs, frameMs, libraryMs, 100 * libraryMs / frameMs,
                                           100 * (1 - libraryMs / frameMs));
                System.out.println(row);
                table.add(row);
            }
        } finally {
            camera.stop();
        }
    }

}
