import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static vizodozu.camera.CameraSettings.*;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import vizodozu.camera.SimulatorFolder;

/**
 * Whole live sessions against the simulated camera on a real JVM with
 * -Xcheck:jni, judged by the pixels: the simulator writes the frame number in
 * blocky digits at the top left and shows a chart whose bottom row is neutral
 * under a 1.18 : 1 : 0.82 light on its colour models.
 *
 * <p>The native library loads once per JVM, so every test opens and releases
 * its own camera from one private copy of the product folder; the model is
 * chosen by rewriting the simulator's data file before InitCamera (releasing
 * the camera unloads the simulated SDK, which reads the file again).
 */
class LiveSessionTest {
    private static final String MONO = "mono12-2048";
    private static final String COLOUR = "color12-p1";
    private static final int EXPOSURE_MS = 10;

    private static SimulatorFolder folder;
    private static final VedivuduZuduro_ camera = new VedivuduZuduro_();

    @BeforeAll
    static void loadLibrary() throws IOException {
        folder = SimulatorFolder.copyToNewFolder(Path.of(System.getProperty("vz.stage")),
                                                 Path.of(System.getProperty("vz.scratch")), "LiveSession-");
        VedivuduZuduro_.loadFrom(folder.path().toString());
    }

    // ---- Session helpers -----------------------------------------------------------

    /** An open camera of one model; closing it stops recording and releases the camera. */
    private static final class Session implements AutoCloseable {
        final int width, height;
        final int[] description;

        Session(String model) throws IOException {
            folder.selectModel(model);
            description = camera.InitCamera();
            assertEquals(0, description[0], model + ": InitCamera");
            width = description[1];
            height = description[2];
        }

        /** Full sensor, 10 ms, the given trigger mode and display limits; recording started. */
        void start(int triggerMode, int displayMin, int displayMax) {
            int[] settings = new int[VedivuduZuduro_.SETTINGS_LENGTH];
            settings[BINNING_HORZ] = settings[BINNING_VERT] = 1;  // no binning
            settings[TRIGGER_MODE] = triggerMode;
            settings[EXPOSURE_TIME] = EXPOSURE_MS;
            settings[EXPOSURE_TIMEBASE] = 2;                     // milliseconds
            settings[ROI_X1] = 1; settings[ROI_X2] = width;
            settings[ROI_Y1] = 1; settings[ROI_Y2] = height;
            // The fast pixel rate and both ADCs, where the camera has them: short frames.
            settings[PIXEL_RATE_INDEX] = 1;
            settings[ADC_SETTING] = description[4] > 1 ? 1 : 0;
            settings[COOLING_SETPOINT] = description[12];
            settings[GAIN_RED] = settings[GAIN_GREEN] = settings[GAIN_BLUE] = 100;
            settings[DISPLAY_MIN] = displayMin;
            settings[DISPLAY_MAX] = displayMax;
            settings[GAMMA_PERCENT] = 100;
            settings[COLOR_LUT_PARAM] = 100;
            assertEquals(0, camera.SetUpCamera(settings), "SetUpCamera");
            assertEquals(width, settings[ROI_X2], "full-sensor ROI kept");
            assertEquals(0, camera.RunCOCAsVIDEO(), "RunCOCAsVIDEO");
        }

        short[] newRawFrame() {
            short[] frame = new short[width * height];
            assertEquals(0, camera.Acquire(frame, true), "Acquire");
            return frame;
        }

        @Override
        public void close() {
            camera.StopCOC();
            assertEquals(0, camera.ReleaseCamera(), "ReleaseCamera");
        }
    }

    // ---- Reading the pixels ---------------------------------------------------------

    /** Sensor count of a 12-bit pixel delivered left-aligned in 16 bits. */
    private static int count(short pixel) {
        return (pixel & 0xFFFF) >> 4;
    }

    // The simulator's 3 x 5 font, one row per 3 bits (most significant = left column).
    // The simulator holds the C++ copy (sim/camera/digit_font.h); sharing
    // one table across the language line (a generated file, or the JVM asking the
    // simulator for it) would cost more than these ten rows.
    private static final int[][] DIGITS = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };

    /**
     * The frame number written at the top left of a full-sensor frame: font
     * cells of max(2, width / 256) pixels from (2, 2) cells in, 4 cells a digit,
     * sampled at each cell's centre. Far brighter than the dim corner.
     */
    private static int frameNumber(short[] frame, int width) {
        final int scale = Math.max(2, width / 256), origin = 2 * scale, lit = 1500;
        int number = 0, digits = 0;
        for (int d = 0; d < 9; d++) {
            int[] rows = new int[5];
            for (int r = 0; r < 5; r++)
                for (int c = 0; c < 3; c++) {
                    int x = origin + (4 * d + c) * scale + scale / 2, y = origin + r * scale + scale / 2;
                    if (count(frame[y * width + x]) > lit) rows[r] |= 4 >> c;
                }
            if (Arrays.stream(rows).allMatch(bits -> bits == 0)) break;
            int digit = -1;
            for (int k = 0; k < 10; k++) if (Arrays.equals(DIGITS[k], rows)) digit = k;
            assertTrue(digit >= 0, "unreadable digit " + d + ": " + Arrays.toString(rows));
            number = number * 10 + digit;
            digits++;
        }
        assertTrue(digits > 0, "no frame number at the top left");
        return number;
    }

    private static int red(int rgb) { return (rgb >> 16) & 0xFF; }
    private static int green(int rgb) { return (rgb >> 8) & 0xFF; }
    private static int blue(int rgb) { return rgb & 0xFF; }

    private static int median(int[] values) {
        int[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[sorted.length / 2];
    }

    /** Medians of red, green and blue over a region of a 0x00RRGGBB image. */
    private static int[] medianColour(int[] image, int width, int x0, int y0, int w, int h) {
        int[][] channels = new int[3][w * h];
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int rgb = image[(y0 + y) * width + x0 + x];
                channels[0][y * w + x] = red(rgb);
                channels[1][y * w + x] = green(rgb);
                channels[2][y * w + x] = blue(rgb);
            }
        return new int[] {median(channels[0]), median(channels[1]), median(channels[2])};
    }

    private static void assertNear(double expected, double actual, double relative, String what) {
        assertTrue(Math.abs(actual - expected) <= relative * Math.abs(expected),
                   what + ": expected " + expected + " within " + relative * 100 + "%, was " + actual);
    }

    // ---- Tests -----------------------------------------------------------------------

    @Test
    void liveFramesAreNewLeftAligned12BitImagesOfBothModels() throws IOException {
        for (String model : List.of(MONO, COLOUR)) {
            try (Session session = new Session(model)) {
                assertEquals(model.startsWith("color") ? 1 : 0, session.description[15], model + ": colour sensor");
                assertEquals(12, session.description[16], model + ": bit depth");
                session.start(0, 0, 4095);
                int previous = -1;
                short[] last = null;
                for (int i = 0; i < 3; i++) {
                    short[] frame = session.newRawFrame();
                    for (int p = 0; p < frame.length; p++)
                        if ((frame[p] & 15) != 0) throw new AssertionError(model + ": pixel " + p + " is " + frame[p]);
                    int number = frameNumber(frame, session.width);
                    assertTrue(number > previous, model + ": frame " + number + " after " + previous);
                    previous = number;
                    last = frame;
                }
                // Without a new frame the call delivers the frame already there.
                short[] again = new short[session.width * session.height + 7];
                assertEquals(0, camera.Acquire(again, false));
                assertArrayEquals(last, Arrays.copyOf(again, last.length), model + ": the same frame again");
            }
        }
    }

    @Test
    void greyAndPseudoColourFollowTheDisplayLimits() throws IOException {
        try (Session session = new Session(MONO)) {
            session.start(0, 0, 4095);
            short[] raw = session.newRawFrame();
            int n = raw.length;

            // The whole frame, 50 pixels cut off at each end of the histogram.
            int[] limits = camera.AutoMinMax(0, new int[] {0, 0, session.width, session.height});
            int low = limits[0], high = limits[1];
            int[] histogram = new int[4096];
            for (short pixel : raw) histogram[count(pixel)]++;
            int below = 0, above = 0;
            for (int c = 0; c < low; c++) below += histogram[c];
            for (int c = 4095; c > high; c--) above += histogram[c];
            assertTrue(below <= 50 && below + histogram[low] > 50, "low limit " + low + ": " + below + " below");
            assertTrue(above <= 50 && above + histogram[high] > 50, "high limit " + high + ": " + above + " above");
            assertTrue(high - low > 1000, "limits " + low + ".." + high);

            // The same frame in grey: a linear ramp from low to high, rounded.
            byte[] grey = new byte[n];
            assertEquals(0, camera.Acquire8(grey, false));
            int[] levels = new int[256];
            for (int p = 0; p < n; p++) {
                double t = Math.min(1, Math.max(0, (count(raw[p]) - low) / (double) (high - low)));
                int level = grey[p] & 0xFF;
                levels[level]++;
                if (Math.abs(level - 255 * t) > 1)
                    throw new AssertionError("pixel " + p + ": count " + count(raw[p]) + " shows " + level);
            }
            assertTrue(levels[0] > 0 && levels[255] > 0, "grey spans 0..255");
            assertTrue(Arrays.stream(levels).filter(k -> k > 0).count() > 200, "most grey levels in use");

            // Pseudo-colour of the same frame: one colour per grey level, never
            // grey, brighter as the level rises.
            int[] rgb = new int[n];
            assertEquals(0, camera.AcquireRGB(rgb, false));
            Map<Integer, Integer> colourOfLevel = new HashMap<>();
            for (int p = 0; p < n; p++) {
                int level = grey[p] & 0xFF;
                Integer seen = colourOfLevel.putIfAbsent(level, rgb[p]);
                if (seen != null && seen != rgb[p])
                    throw new AssertionError("level " + level + " shows two colours");
                if (red(rgb[p]) == green(rgb[p]) && green(rgb[p]) == blue(rgb[p]))
                    throw new AssertionError("pixel " + p + " is grey: " + Integer.toHexString(rgb[p]));
            }
            int lastLuma = -1;
            for (int level = 0; level < 256; level++) {
                Integer colour = colourOfLevel.get(level);
                if (colour == null) continue;
                int luma = 77 * red(colour) + 150 * green(colour) + 29 * blue(colour);
                assertTrue(luma > lastLuma, "luminance falls at level " + level);
                lastLuma = luma;
            }

            // Limits below every count: the whole next frame is white.
            camera.StopCOC();
            session.start(0, 0, 32);
            raw = session.newRawFrame();
            for (short pixel : raw) assertTrue(count(pixel) > 32, "a count below the limit");
            Arrays.fill(grey, (byte) 7);
            assertEquals(0, camera.Acquire8(grey, false));
            for (int p = 0; p < n; p++)
                if (grey[p] != (byte) 255) throw new AssertionError("pixel " + p + " shows " + (grey[p] & 0xFF));
        }
    }

    @Test
    void whiteBalanceOnTheNeutralPatchMakesItGrey() throws IOException {
        try (Session session = new Session(COLOUR)) {
            int w = session.width, h = session.height;
            session.start(0, 0, 4095);
            session.newRawFrame();
            // Inside the brightest neutral patch: chart columns from 0.2 of the
            // width, rows from 0.3 of the height, 0.1 a patch; bottom row neutral.
            int x0 = (int) (0.22 * w) & ~1, y0 = (int) (0.62 * h) & ~1;
            int pw = (int) (0.06 * w) & ~1, ph = (int) (0.06 * h) & ~1;

            int[] rgb = new int[w * h];
            assertEquals(0, camera.AcquireRGB(rgb, false));
            int[] tinted = medianColour(rgb, w, x0, y0, pw, ph);
            assertTrue(tinted[0] > 1.3 * tinted[2], "unbalanced, the patch shows the light: " + Arrays.toString(tinted));

            int[] region = {x0, y0, pw, ph};
            int[] balance = camera.WhiteBalance(region);
            assertArrayEquals(new int[] {x0, y0, pw, ph}, region, "an even region is measured as it is");
            assertEquals(100, balance[1], "green");
            assertNear(100 / 1.18, balance[0], 0.03, "red gain");
            assertNear(100 / 0.82, balance[2], 0.03, "blue gain");

            assertEquals(0, camera.AcquireRGB(rgb, false));
            int[] balanced = medianColour(rgb, w, x0, y0, pw, ph);
            assertTrue(balanced[1] > 40 && balanced[1] < 230, "patch level " + Arrays.toString(balanced));
            assertNear(balanced[1], balanced[0], 0.03, "red against green " + Arrays.toString(balanced));
            assertNear(balanced[1], balanced[2], 0.03, "blue against green " + Arrays.toString(balanced));
        }
    }

    @Test
    void imagesReadBackFromCameraMemoryEqualTheLiveFrames() throws IOException {
        try (Session session = new Session(MONO)) {
            session.start(1, 0, 4095);  // one frame per software trigger
            Map<Integer, short[]> live = new HashMap<>();
            for (int i = 0; i < 3; i++) {
                short[] frame = session.newRawFrame();
                assertNull(live.put(frameNumber(frame, session.width), frame), "each trigger gives a new frame");
            }
            assertEquals(0, camera.StopCOC());

            int[] memory = camera.QryCamRam();
            int stored = memory[1];
            assertTrue(stored >= live.size(), "segment 1 holds " + stored + " images");
            assertEquals(session.width, memory[2], "stored width");
            assertEquals(session.height, memory[3], "stored height");

            // The newest images are this recording's; find each live frame among them.
            List<Integer> matched = new ArrayList<>();
            short[] image = new short[session.width * session.height];
            for (int k = stored; k >= 1 && k > stored - 2 * live.size() && matched.size() < live.size(); k--) {
                assertEquals(0, camera.LoadCamRam(1, k, image), "LoadCamRam image " + k);
                int number = frameNumber(image, session.width);
                short[] frame = live.get(number);
                if (frame == null) continue;
                assertArrayEquals(frame, image, "stored image " + k + " against live frame " + number);
                matched.add(number);
            }
            assertEquals(live.size(), matched.size(), "live frames " + live.keySet() + " found: " + matched);
        }
    }

    /**
     * Every native method from a Java thread with a small stack. A JVM gives
     * its threads little native stack (320 KiB in all on 32-bit Windows), and
     * a native frame that needs more than is left ends the JVM at once.
     */
    @Test
    void everyNativeMethodRunsOnAThreadWithASmallStack() throws Exception {
        List<Throwable> failures = new ArrayList<>();
        Runnable session = () -> {
            try (Session s = new Session(COLOUR)) {
                s.start(1, 0, 4095);
                int n = s.width * s.height;
                assertEquals(0, camera.Acquire(new short[n], true), "Acquire");
                assertEquals(0, camera.Acquire8(new byte[n], true), "Acquire8");
                assertEquals(0, camera.AcquireRGB(new int[n], true), "AcquireRGB");
                int[] limits = camera.AutoMinMax(1, new int[] {0, 0, s.width, s.height});
                assertTrue(limits[0] < limits[1], "limits " + Arrays.toString(limits));
                int[] balance = camera.WhiteBalance(new int[] {0, 0, 256, 256});
                assertEquals(3, balance.length);
                assertEquals(0, camera.StopCOC(), "StopCOC");
                assertTrue(camera.QryCamRam()[1] >= 3, "frames recorded");
                assertEquals(0, camera.LoadCamRam(1, 1, new short[n]), "LoadCamRam");
            } catch (Throwable t) {
                failures.add(t);
            }
        };
        Thread thread = new Thread(null, session, "small-stack", 256 * 1024);
        thread.start();
        thread.join();
        if (!failures.isEmpty()) throw new AssertionError("on a 256 KiB stack", failures.get(0));
    }
}
