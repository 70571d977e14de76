import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

import static vizodozu.camera.CameraSettings.*;

/**
 * The soak: a long session through the native methods themselves, watching
 * what the process holds. It takes frames at a small ROI in cycles of
 * SetUpCamera, RunCOCAsVIDEO and StopCOC, releases and opens the camera again
 * every {@code --reopen-every} frames, and samples the process's resident
 * memory (VmRSS), open file descriptors and threads as it goes.
 *
 * <pre>
 * java SoakSession --stage DIR [--frames 100000] [--reopen-every 10000] [--cycle-every 1000] [--pixel-rate N]
 * </pre>
 *
 * <p>The folder holds the library, the simulated camera and its data file,
 * which names the model (scripts/soak.sh stages one, with the 512 x 512
 * model, whose fastest pixel rate, index 2, reads a 16-row ROI in 0.4 ms). The rule: after the
 * warm-up (the first two open-and-release rounds), descriptors and threads
 * never exceed the most seen during the warm-up, and resident memory never
 * exceeds it by more than {@link #RSS_SLACK_KIB} KiB. The JVM is started with
 * its heap fixed and touched, one GC thread and a fixed number of compiler
 * threads, so that its own growth does not hide the library's.
 *
 * <p>Exit status: 0 when every call succeeded and nothing grew, 1 otherwise,
 * 2 for a wrong command line.
 */
public final class SoakSession {
    static final String USAGE =
        "usage: SoakSession --stage DIR [--frames N] [--reopen-every N] [--cycle-every N] [--pixel-rate N]";
    /** Resident memory allowed above the warm-up's maximum: allocator and JIT noise, not a leak of 50 bytes a frame. */
    static final long RSS_SLACK_KIB = 4096;
    /** Open-and-release rounds that make the warm-up. */
    static final int WARM_UP_ROUNDS = 2;
    /** Frames between samples. */
    static final int SAMPLE_EVERY = 1000;

    private final VedivuduZuduro_ camera = new VedivuduZuduro_();
    private final PrintStream out;
    private final int pixelRate;
    private final List<long[]> samples = new ArrayList<>();  // frame, rss KiB, fds, threads
    private int failures;
    private int width, height;
    private short[] raw;
    private byte[] grey;
    private int[] rgb;

    SoakSession(PrintStream out, int pixelRate) {
        this.out = out;
        this.pixelRate = pixelRate;
    }

    /** A 64 x 16 ROI, placed by the cycle's number (free run, 100 us exposures). */
    static int[] settings(int cycle, int maxWidth, int pixelRate) {
        int[] s = new int[VedivuduZuduro_.SETTINGS_LENGTH];
        s[BINNING_HORZ] = s[BINNING_VERT] = 1;
        s[TRIGGER_MODE] = 0;
        s[EXPOSURE_TIME] = 100;
        s[EXPOSURE_TIMEBASE] = 1;
        s[ROI_X1] = cycle % 2 == 0 ? 1 : maxWidth - 63;
        s[ROI_X2] = s[ROI_X1] + 63;
        s[ROI_Y1] = 1 + 16 * (cycle % 4);
        s[ROI_Y2] = s[ROI_Y1] + 15;
        s[PIXEL_RATE_INDEX] = pixelRate;
        s[COOLING_SETPOINT] = -20;
        s[GAIN_RED] = s[GAIN_GREEN] = s[GAIN_BLUE] = 100;
        s[DISPLAY_MAX] = 4095;
        s[GAMMA_PERCENT] = 100;
        s[COLOR_LUT_PARAM] = 100;
        return s;
    }

    private void check(String step, int result) {
        if (result == 0) return;
        failures++;
        if (failures <= 20) out.printf(Locale.ROOT, "%s answered 0x%08X%n", step, result);
    }

    /** Opens the camera; its width. */
    private int open() {
        int[] description = camera.InitCamera();
        check("InitCamera", description[0]);
        return description[1];
    }

    /** Stops, sets up for this cycle, starts; makes the arrays for the image size set up. */
    private void setUp(int cycle, int maxWidth) {
        check("StopCOC", camera.StopCOC());
        int[] s = settings(cycle, maxWidth, pixelRate);
        check("SetUpCamera", camera.SetUpCamera(s));
        int w = s[ROI_X2] - s[ROI_X1] + 1, h = s[ROI_Y2] - s[ROI_Y1] + 1;
        if (w != width || h != height || raw == null) {
            width = w;
            height = h;
            raw = new short[w * h];
            grey = new byte[w * h];
            rgb = new int[w * h];
        }
        check("RunCOCAsVIDEO", camera.RunCOCAsVIDEO());
    }

    /** One frame, of the kind its number picks: mostly raw, every tenth grey, every tenth colour. */
    private void frame(int n) {
        switch (n % 10) {
            case 8: check("Acquire8", camera.Acquire8(grey, true)); break;
            case 9: check("AcquireRGB", camera.AcquireRGB(rgb, true)); break;
            default: check("Acquire", camera.Acquire(raw, true)); break;
        }
    }

    /** What a cycle does besides frames: display range, balance, recorder query. */
    private void measure() {
        int[] region = {0, 0, width, height};
        camera.AutoMinMax(0, region);
        camera.WhiteBalance(region);
        int[] ram = camera.QryCamRam();
        if (ram == null || ram.length != 32) check("QryCamRam", -1);
    }

    int run(int frames, int reopenEvery, int cycleEvery) throws IOException {
        long started = System.nanoTime();
        int maxWidth = open();
        int cycle = 0;
        setUp(cycle, maxWidth);
        sample(0);
        for (int n = 1; n <= frames; n++) {
            frame(n);
            if (n % SAMPLE_EVERY == 0) sample(n);
            if (n == frames) break;
            if (n % reopenEvery == 0) {
                check("StopCOC", camera.StopCOC());
                check("ReleaseCamera", camera.ReleaseCamera());
                maxWidth = open();
                setUp(++cycle, maxWidth);
            } else if (n % cycleEvery == 0) {
                measure();
                setUp(++cycle, maxWidth);
            }
        }
        check("StopCOC", camera.StopCOC());
        check("ReleaseCamera", camera.ReleaseCamera());
        double seconds = (System.nanoTime() - started) / 1e9;
        out.printf(Locale.ROOT, "%d frames in %.1f s (%.0f frames/s), %d set-up cycles, %d opens%n", frames, seconds,
                   frames / seconds, cycle + 1, frames / reopenEvery + (frames % reopenEvery == 0 ? 0 : 1));
        return judge(frames, reopenEvery);
    }

    private void sample(int frame) throws IOException {
        long[] s = {frame, residentKib(), count(Paths.get("/proc/self/fd")), count(Paths.get("/proc/self/task"))};
        samples.add(s);
        if (frame % 10000 == 0)
            out.printf(Locale.ROOT, "frame %6d: rss %6d KiB, %3d fds, %3d threads%n", s[0], s[1], s[2], s[3]);
    }

    /** The rule: nothing grows after the warm-up beyond what it reached during it. */
    private int judge(int frames, int reopenEvery) {
        long warmUpEnd = Math.min((long) WARM_UP_ROUNDS * reopenEvery, frames);
        long[] warmUpMax = new long[4], afterMax = new long[4], last = samples.get(samples.size() - 1);
        for (long[] s : samples)
            for (int i = 1; i < 4; i++) {
                long[] max = s[0] <= warmUpEnd ? warmUpMax : afterMax;
                max[i] = Math.max(max[i], s[i]);
            }
        out.printf(Locale.ROOT, "warm-up (frames 0-%d) maximum: rss %d KiB, %d fds, %d threads%n", warmUpEnd,
                   warmUpMax[1], warmUpMax[2], warmUpMax[3]);
        out.printf(Locale.ROOT, "after the warm-up, maximum: rss %d KiB, %d fds, %d threads; at the end %d KiB%n",
                   afterMax[1], afterMax[2], afterMax[3], last[1]);
        boolean grew = afterMax[1] > warmUpMax[1] + RSS_SLACK_KIB || afterMax[2] > warmUpMax[2]
            || afterMax[3] > warmUpMax[3];
        if (grew) out.println("FAILED: grew after the warm-up");
        if (failures > 0) out.printf(Locale.ROOT, "FAILED: %d calls did not answer 0%n", failures);
        if (!grew && failures == 0) out.println("passed");
        return grew || failures > 0 ? 1 : 0;
    }

    static long residentKib() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII))
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        throw new IOException("no VmRSS in /proc/self/status");
    }

    static long count(Path folder) throws IOException {
        long n = 0;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            for (Path ignored : entries) n++;
        }
        return n;
    }

    public static void main(String[] args) throws IOException {
        String stage = null;
        int frames = 100000, reopenEvery = 10000, cycleEvery = 1000, pixelRate = 2;
        try {
            for (int i = 0; i < args.length; i++) {
                String option = args[i], value = i + 1 < args.length ? args[++i] : null;
                if (value == null) throw new IllegalArgumentException(option + " needs a value");
                switch (option) {
                    case "--stage": stage = value; break;
                    case "--frames": frames = Integer.parseInt(value); break;
                    case "--reopen-every": reopenEvery = Integer.parseInt(value); break;
                    case "--cycle-every": cycleEvery = Integer.parseInt(value); break;
                    case "--pixel-rate": pixelRate = Integer.parseInt(value); break;
                    default: throw new IllegalArgumentException("unknown option " + option);
                }
            }
            if (stage == null || frames < 1 || reopenEvery < 1 || cycleEvery < 1)
                throw new IllegalArgumentException("--stage is needed, counts are positive");
        } catch (IllegalArgumentException e) {
            System.err.println(e.getMessage());
            System.err.println(USAGE);
            System.exit(2);
        }
        VedivuduZuduro_.loadFrom(stage);
        System.exit(new SoakSession(System.out, pixelRate).run(frames, reopenEvery, cycleEvery));
    }
}
