import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.stream.Stream;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.RecorderStatus;
import vizodozu.camera.SimulatorFolder;

/**
 * The demo session: drives the simulated cameras through the Java client, one
 * model after the other, prints what each step returned and writes the frames
 * as PNG images, the results, a summary and an overview picture.
 *
 * <pre>
 * java -Djava.awt.headless=true DemoSession [--models mono12-2048,color12-p1] [--out DIR] [--stage DIR]
 * </pre>
 *
 * <p>The camera sessions run in a JVM of their own under -Xcheck:jni (this
 * program starts it with the option {@code --sessions-only}, passing its
 * output on), and this JVM, without the check, then draws the overview with the
 * JDK's text rendering, whose native font code the check would report. One JVM
 * runs every model, switching between close and the next open: releasing the
 * camera unloads the camera SDK, which reads its data file again at the open,
 * and the library makes display tables for each camera's bit depth.
 *
 * <p>Exit status: 0 when every step succeeded, 1 when one failed (the other
 * models still run and everything seen is written), 2 for a wrong command line.
 */
public final class DemoSession {
    static final List<String> DEFAULT_MODELS = Arrays.asList("mono12-2048", "color12-p1");
    static final String USAGE = "usage: DemoSession [--models a,b,...] [--out DIR] [--stage DIR]";
    /** Exposure of the probe frame from which the session's exposure is scaled. */
    static final int PROBE_EXPOSURE_MS = 10;
    /** Raw frames timed for the frame rate; then frames of each other kind, before and after the adjustments. */
    static final int BURST = 5, FRAMES_OF_EACH_KIND = 3;

    private final SimulatorFolder folder;
    private final PrintStream out;
    private final ModelRun run;
    private Camera camera;

    private DemoSession(SimulatorFolder folder, PrintStream out, ModelRun run) {
        this.folder = folder;
        this.out = out;
        this.run = run;
    }

    public static void main(String[] args) {
        System.setProperty("java.awt.headless", "true");
        System.exit(run(args, System.out));
    }

    /** The whole demo; answers the exit status. */
    static int run(String[] args, PrintStream out) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (IllegalArgumentException | IOException e) {
            out.println(e.getMessage());
            out.println(USAGE);
            return 2;
        }
        if (options.help) {
            out.println(USAGE);
            return 0;
        }
        long start = System.nanoTime();
        try {
            Files.createDirectories(options.output);
            if (options.sessionsOnly) return runSessions(options, out) ? 1 : 0;
            boolean failed = runSessionsUnderJniCheck(options, out);

            List<ModelRun> runs = new ArrayList<>();
            for (String model : options.models) runs.add(ModelRun.read(options.output.resolve(model), model));
            Path overview = options.output.resolve("overview.png");
            ContactSheet.write(runs, overview);
            String summary = ModelRun.summary(runs, (System.nanoTime() - start) / 1e9);
            Files.write(options.output.resolve("summary.txt"), summary.getBytes(StandardCharsets.UTF_8));
            out.println();
            out.print(summary);
            out.println("Overview: " + overview);
            out.println("Output folder: " + options.output);
            return failed ? 1 : 0;
        } catch (IOException e) {
            out.println("demo session stopped: " + e);
            return 1;
        }
    }

    /** The command line. */
    private static final class Options {
        List<String> models = DEFAULT_MODELS;
        Path stage = Paths.get("build", "stage"), output = Paths.get("build", "demo-output");
        boolean help, sessionsOnly;

        static Options parse(String[] args) throws IOException {
            Options o = new Options();
            for (int i = 0; i < args.length; i++) {
                String option = args[i];
                if (option.equals("--help") || option.equals("-h")) o.help = true;
                else if (option.equals("--sessions-only")) o.sessionsOnly = true;
                else if (i + 1 == args.length) throw new IllegalArgumentException(option + " needs a value");
                else if (option.equals("--models")) o.models = Arrays.asList(args[++i].split(","));
                else if (option.equals("--out")) o.output = Paths.get(args[++i]);
                else if (option.equals("--stage")) o.stage = Paths.get(args[++i]);
                else throw new IllegalArgumentException("unknown option " + option);
            }
            if (o.help) return o;
            o.output = o.output.toAbsolutePath().normalize();
            List<String> known = SimulatorFolder.of(o.stage).models();
            for (String model : o.models)
                if (!known.contains(model))
                    throw new IllegalArgumentException("unknown model '" + model + "'; the simulator has " + known);
            return o;
        }
    }

    /**
     * Runs the sessions in a JVM of their own under -Xcheck:jni, its output
     * passed on line by line. Answers whether a step failed.
     */
    private static boolean runSessionsUnderJniCheck(Options options, PrintStream out) throws IOException {
        List<String> command = new ArrayList<>(Arrays.asList(
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni", "-XX:-UsePerfData",
            "-Djava.awt.headless=true", "-cp", System.getProperty("java.class.path"), DemoSession.class.getName(),
            "--sessions-only", "--models", String.join(",", options.models),
            "--stage", options.stage.toAbsolutePath().toString(), "--out", options.output.toString()));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        try (BufferedReader lines = new BufferedReader(
                 new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = lines.readLine()) != null;) out.println(line);
        }
        int status;
        try {
            status = process.waitFor();
        } catch (InterruptedException e) {
            process.destroy();
            Thread.currentThread().interrupt();
            throw new IOException("interrupted while the sessions ran", e);
        }
        if (status != 0 && status != 1) throw new IOException("the session JVM ended with status " + status);
        return status == 1;
    }

    /** Runs a session per model and writes each into its folder. Answers whether a step failed. */
    private static boolean runSessions(Options options, PrintStream out) throws IOException {
        boolean failed = false;
        // The library binds to the first file it is loaded from, so this JVM's sessions
        // share one private copy of the product folder; its data file names the model.
        SimulatorFolder folder = SimulatorFolder.copy(options.stage, Files.createTempDirectory("vz-demo-"));
        try {
            for (String model : options.models) {
                out.println();
                out.println("== " + model);
                ModelRun run = new ModelRun(model);
                new DemoSession(folder, out, run).session();
                Path results = options.output.resolve(model);
                out.println("  wrote " + results + File.separator + " " + String.join(", ", run.write(results)));
                failed |= run.failed();
            }
        } finally {
            deleteQuietly(folder.path());
        }
        return failed;
    }

    // ---- One model -------------------------------------------------------------------

    /** A step's work; answers what it returned, for the progress line and the summary. */
    private interface Work {
        String run() throws IOException;
    }

    /**
     * Runs one step, prints and records what it returned. A failure ends the
     * model's session: the later steps need the earlier ones.
     */
    private void step(String name, Work work) throws IOException {
        long start = System.nanoTime();
        try {
            String result = work.run();
            long ms = (System.nanoTime() - start) / 1_000_000;
            run.steps.add(new ModelRun.Step(name, true, result, ms));
            out.printf("  %-27s %s (%d ms)%n", name, result, ms);
        } catch (RuntimeException e) {
            String result = e instanceof CameraException ? e.getMessage() : e.toString();
            run.steps.add(new ModelRun.Step(name, false, result, (System.nanoTime() - start) / 1_000_000));
            out.printf("  %-27s FAILED: %s%n", name, result);
            throw e;
        }
    }

    private void session() throws IOException {
        try {
            step("open", () -> {
                folder.selectModel(run.model);
                camera = Camera.open(folder.path().toString());
                describe(camera.describe());
                return run.description;
            });
            out.println("  " + details(camera.describe()));
            step("recorderStatus", () -> {
                run.temperaturesAtOpen = temperatures(camera.recorderStatus());
                return temperaturesText(run.temperaturesAtOpen);
            });
            setUp("setUp (probe)", PROBE_EXPOSURE_MS, 1);
            step("probe frame", () -> {
                camera.start();
                BufferedImage probe = camera.grabRaw(true);
                run.framesTriggered++;
                camera.stop();
                int[] histogram = Frames.histogram(probe, run.bitDepth);
                int dark = Frames.percentile(histogram, 0.001), bright = Frames.percentile(histogram, 0.99);
                // The brightest percent of the scene (not the few hot pixels and spots) at 60 % of the range.
                double target = 0.6 * run.maxCount();
                run.exposureMs = (int) Math.max(1, Math.min(1000,
                        Math.round(PROBE_EXPOSURE_MS * (target - dark) / Math.max(1, bright - dark))));
                return String.format("%d ms: dark %d, 99th percentile %d counts -> exposure %d ms",
                                     PROBE_EXPOSURE_MS, dark, bright, run.exposureMs);
            });
            setUp("setUp", run.exposureMs, 1);
            step("recorderStatus", () -> {
                long stored = camera.recorderStatus().imageCount(1);
                // The frames of this recording follow the ones stored so far.
                run.recorderImageNumber = (int) stored + BURST;
                return stored + " image(s) stored in segment 1";
            });
            step("start", () -> {
                camera.start();
                return "recording, one frame per software trigger";
            });
            takeFrames(true);
            adjust();
            takeFrames(false);
            step("stop", () -> {
                camera.stop();
                return "stopped";
            });
            readBack();
        } catch (RuntimeException e) {
            // Recorded by step(); the camera is released below and the next model runs.
        } finally {
            if (camera != null) {
                try {
                    step("close", () -> {
                        camera.close();
                        return "released, camera SDK unloaded";
                    });
                } catch (RuntimeException e) {
                    // Recorded; nothing more to do with this model.
                }
            }
        }
    }

    private void describe(CameraDescription d) {
        run.description = d.toString();
        run.width = d.maxWidth;
        run.height = d.maxHeight;
        run.bitDepth = d.bitDepth;
        run.colour = d.colourSensor;
        run.serialNumber = d.serialNumber;
        run.cameraType = d.cameraType;
        run.coolingSetpoint = d.defaultCoolingSetpoint;
    }

    /** Full sensor, software trigger, all ADCs, the camera's default cooling setpoint. */
    private void setUp(String name, int exposureMs, int pixelRateIndex) throws IOException {
        CameraSettings settings = CameraSettings.forFullSensor(camera.describe());
        settings.triggerMode = CameraSettings.TriggerMode.SOFTWARE;
        settings.exposure = exposureMs;
        settings.exposureTimebase = CameraSettings.Timebase.MILLISECONDS;
        settings.adcSetting = camera.describe().adcCount - 1;
        settings.pixelRateIndex = pixelRateIndex;
        step(name, () -> {
            camera.setUp(settings);
            return String.format("ROI %d-%d x %d-%d (%d x %d), %d ms, software trigger, pixel rate #%d, display %d..%d",
                                 settings.roiX1, settings.roiX2, settings.roiY1, settings.roiY2, camera.imageWidth(),
                                 camera.imageHeight(), exposureMs, settings.pixelRateIndex + 1, settings.displayMin,
                                 settings.displayMax);
        });
    }

    /** Raw, grey and colour frames; the first time also times the raw frames and keeps one. */
    private void takeFrames(boolean before) throws IOException {
        String when = before ? "before" : "after";
        int w = camera.imageWidth(), h = camera.imageHeight();
        if (before) {
            step("raw frames", () -> {
                BufferedImage raw = new BufferedImage(w, h, BufferedImage.TYPE_USHORT_GRAY);
                long start = System.nanoTime();
                for (int i = 0; i < BURST; i++) camera.acquireRaw(Frames.ushorts(raw), true);
                run.framesPerSecond = BURST / ((System.nanoTime() - start) / 1e9);
                run.framesTriggered += BURST;
                run.raw = raw;
                return String.format(Locale.ROOT, "%d frames %d x %d, 16-bit: %.1f frames/s", BURST, w, h,
                                     run.framesPerSecond);
            });
            chooseNeutralPatch();
        }
        step("grey frames " + when, () -> {
            BufferedImage grey = null;
            for (int i = 0; i < FRAMES_OF_EACH_KIND; i++) grey = camera.grabGrey(true);
            run.framesTriggered += FRAMES_OF_EACH_KIND;
            // The chart's white and black patches: how much of the grey scale the display range gives them.
            int[] levels = {Frames.medianGrey(grey, Frames.neutralPatch(w, h, Frames.NEUTRAL_REFLECTANCE.length - 1)),
                            Frames.medianGrey(grey, Frames.neutralPatch(w, h, 0))};
            if (before) {
                run.greyBefore = grey;
                run.greyScaleBefore = levels;
            } else {
                run.greyAfter = grey;
                run.greyScaleAfter = levels;
            }
            return FRAMES_OF_EACH_KIND + " frames, black to white patch: grey " + ModelRun.greyScaleText(levels);
        });
        step(run.colourKind() + " frames " + when, () -> {
            BufferedImage colour = null;
            for (int i = 0; i < FRAMES_OF_EACH_KIND; i++) colour = camera.grabColour(true);
            run.framesTriggered += FRAMES_OF_EACH_KIND;
            if (before) run.colourBefore = colour;
            else run.colourAfter = colour;
            if (!run.colour) return FRAMES_OF_EACH_KIND + " frames";
            // The neutral patch shows the light's tint until the balance removes it.
            int[] rgb = Frames.medianColour(colour, run.balancePatch);
            if (before) run.patchColourBefore = rgb;
            else run.patchColourAfter = rgb;
            return FRAMES_OF_EACH_KIND + " frames, neutral patch R : G : B = " + Frames.ratio(rgb);
        });
    }

    /** The brightest neutral patch whose pixels stay clear of the top of the range in the raw frame. */
    private void chooseNeutralPatch() {
        int w = run.raw.getWidth(), h = run.raw.getHeight(), index = 0;
        while (index < Frames.NEUTRAL_REFLECTANCE.length - 1
               && Frames.medianCount(run.raw, run.bitDepth, Frames.neutralPatch(w, h, index)) > 0.8 * run.maxCount())
            index++;
        run.balancePatchIndex = index;
        run.balancePatch = Frames.neutralPatch(w, h, index);
    }

    /** Display range from the chart's grey scale, white balance from one of its patches. */
    private void adjust() throws IOException {
        int w = camera.imageWidth(), h = camera.imageHeight();
        step("AutoMinMax", () -> {
            run.autoRangeRegion = Frames.neutralRow(w, h);
            run.displayLimits = camera.autoDisplayRange(run.autoRangeRegion, false);
            String result = "on the neutral row " + text(run.autoRangeRegion) + ", 50 pixels cut at each end: "
                            + run.limitsText();
            if (run.displayLimits[1] >= run.maxCount()) {
                // A spot passing over the row saturates more than 50 pixels: cut a tenth instead.
                run.displayLimits = camera.autoDisplayRange(run.autoRangeRegion, true);
                result += " (saturated); a tenth cut: " + run.limitsText();
            }
            return result;
        });
        step("WhiteBalance", () -> {
            run.balance = camera.whiteBalance(run.balancePatch);
            return String.format(Locale.ROOT, "on neutral patch %d (reflectance %.2f) %s: gains R/G/B %s",
                                 run.balancePatchIndex + 1, Frames.NEUTRAL_REFLECTANCE[run.balancePatchIndex],
                                 text(run.balancePatch), run.balanceText());
        });
    }

    /** The recorder memory after the recording: status, and one image against the raw frame kept. */
    private void readBack() throws IOException {
        step("recorderStatus", () -> {
            RecorderStatus status = camera.recorderStatus();
            run.storedImages = status.imageCount(1);
            run.temperaturesAtEnd = temperatures(status);
            return String.format("segment 1: %d images %d x %d (%d frames triggered); %s", status.imageCount(1),
                                 status.imageWidth(1), status.imageHeight(1), run.framesTriggered,
                                 temperaturesText(run.temperaturesAtEnd));
        });
        step("readRecorderImage", () -> {
            run.recorderImage = camera.readRecorderImage(1, run.recorderImageNumber);
            run.recorderMatchesLiveFrame = Frames.samePixels(run.recorderImage, run.raw);
            return "image " + run.recorderImageNumber + (run.recorderMatchesLiveFrame
                    ? " equals the last raw frame, pixel for pixel" : " DIFFERS from the last raw frame");
        });
        if (!run.recorderMatchesLiveFrame)
            run.steps.add(new ModelRun.Step("recorder check", false, "stored image differs from the live frame", 0));
    }

    // ---- Files and text ------------------------------------------------------------------

    static String details(CameraDescription d) {
        return String.format("binning up to %d x %d, ROI steps %d x %d, %d ADC(s), %d conversion factor(s), "
                             + "double image %s, cooling %d..%d C (default %d)", d.maxBinningHorizontal,
                             d.maxBinningVertical, d.roiStepHorizontal, d.roiStepVertical, d.adcCount,
                             d.conversionFactorCount, d.doubleImageSupported ? "yes" : "no", d.minCoolingSetpoint,
                             d.maxCoolingSetpoint, d.defaultCoolingSetpoint);
    }

    static int[] temperatures(RecorderStatus s) {
        return new int[] {s.sensorTemperature, s.cameraTemperature, s.powerSupplyTemperature};
    }

    static String temperaturesText(int[] t) {
        return String.format("sensor %d C, camera %d C, power supply %d C", t[0], t[1], t[2]);
    }

    static String text(Rectangle r) {
        return String.format("(%d, %d) %d x %d", r.x, r.y, r.width, r.height);
    }

    private static void deleteQuietly(Path folder) {
        try (Stream<Path> files = Files.walk(folder)) {
            files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            // A temporary folder left behind is harmless.
        }
    }
}
