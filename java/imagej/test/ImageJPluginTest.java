import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import ij.ImagePlus;
import ij.ImageStack;
import ij.Prefs;
import ij.gui.Roi;
import ij.process.ImageProcessor;

import java.awt.Rectangle;
import java.io.File;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.BooleanSupplier;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.RecorderStatus;
import vizodozu.camera.SimulatorFolder;

/**
 * The plugin's commands without a display (java.awt.headless=true), through
 * the session they run on, against the simulated camera in a private copy of
 * the product folder; the plugin classes come from the packaged jar. The
 * simulator's model is chosen by rewriting its data file before the camera
 * is opened again. Its scene: a vignetted background, a chart whose bottom
 * row is neutral under a 1.18 : 1 : 0.82 light on the colour models, and the
 * frame number at the top left.
 */
class ImageJPluginTest {
    private static final String MONO = "mono12-2048";
    private static final String COLOUR = "color12-p1";

    private static SimulatorFolder folder;

    @BeforeAll
    static void copyTheProductFolder() throws IOException {
        folder = SimulatorFolder.copyToNewFolder(Path.of(System.getProperty("vz.stage")),
                                                 Path.of(System.getProperty("vz.scratch")), "ImageJPlugin-");
    }

    @AfterEach
    void closeTheCamera() {
        IjCameraSession.closeCurrent();
    }

    /** A session on a freshly opened camera of the model. */
    private static IjCameraSession open(String model) throws IOException {
        IjCameraSession.closeCurrent();
        folder.selectModel(model);
        return IjCameraSession.open(folder.path().toString());
    }

    private static void awaitFrames(IjCameraSession session, long frames) throws InterruptedException {
        long deadline = System.nanoTime() + 30_000_000_000L;
        while (session.liveFrames() < frames) {
            assertTrue(session.isLive(), "the live view ended");
            assertTrue(System.nanoTime() < deadline, "no " + frames + " live frames in 30 s");
            Thread.sleep(20);
        }
    }

    /** The camera's last frame again, as it delivered it. */
    private static short[] lastFrame(IjCameraSession session) {
        Camera camera = session.camera();
        short[] frame = new short[camera.imageWidth() * camera.imageHeight()];
        camera.acquireRaw(frame, false);
        return frame;
    }

    private static short[] pixels(ImageProcessor processor) {
        return (short[]) processor.getPixels();
    }

    // ---- Snap ------------------------------------------------------------------------

    @Test
    void snapIsANew16BitImageOfTheSensorWithLeftAlignedCounts() throws IOException {
        record Case(String model, int width, int height, int bits, int exposure, boolean countsAbove2048) {}
        for (Case c : List.of(new Case(MONO, 2048, 2048, 12, 30, true),  // bright: raw values above 32767
                              new Case(COLOUR, 1392, 1040, 12, 10, false),
                              new Case("mono14-1600", 1600, 1200, 14, 10, false))) {
            IjCameraSession session = open(c.model);
            CameraSettings settings = session.settings();
            settings.exposure = c.exposure;
            session.apply(settings);

            ImagePlus snap = session.snap();
            assertEquals(ImagePlus.GRAY16, snap.getType(), c.model);
            assertEquals(c.width, snap.getWidth(), c.model);
            assertEquals(c.height, snap.getHeight(), c.model);
            assertEquals(1, snap.getStackSize(), c.model);
            short[] pixels = pixels(snap.getProcessor());
            assertArrayEquals(lastFrame(session), pixels, c.model + ": the frame as the camera delivered it");

            int unit = 1 << (16 - c.bits);
            Set<Integer> values = new HashSet<>();
            int above = 0;
            for (short pixel : pixels) {
                int value = pixel & 0xFFFF;
                if (value % unit != 0) throw new AssertionError(c.model + ": " + value + " is not a multiple of " + unit);
                values.add(value);
                if (value > 32767) above++;
            }
            assertTrue(values.size() > 200, c.model + ": " + values.size() + " distinct values");
            if (c.countsAbove2048) {
                assertTrue(above > 0, c.model + ": no value above 32767");
                assertEquals(maxCount(pixels), snap.getStatistics().max, c.model + ": ImageJ reads them unsigned");
            }
            // Shown through the full display range of the sensor's counts.
            assertEquals(0, snap.getDisplayRangeMin(), c.model);
            assertEquals(65535, snap.getDisplayRangeMax(), c.model);
            assertFalse(session.isLive(), c.model + ": a snap without the live view leaves the camera stopped");
        }
    }

    private static double maxCount(short[] pixels) {
        int max = 0;
        for (short pixel : pixels) max = Math.max(max, pixel & 0xFFFF);
        return max;
    }

    // ---- Recorder memory -------------------------------------------------------------

    @Test
    void recorderMemoryReadsBackTheFramesRecordedAlsoWhileLive() throws Exception {
        IjCameraSession session = open(MONO);
        CameraSettings settings = session.settings();
        settings.triggerMode = CameraSettings.TriggerMode.SOFTWARE;  // one stored frame per grab
        settings.roiX2 = 512;
        settings.roiY2 = 256;
        session.apply(settings);
        long before = session.recorderStatus().imageCount(1);

        // Snaps between live frames, all into segment 1.
        session.setDisplayMode(IjCameraSession.DisplayMode.GREY);
        session.startLive();
        awaitFrames(session, 2);
        List<short[]> snaps = new ArrayList<>();
        for (int i = 0; i < 3; i++) snaps.add(pixels(session.snap().getProcessor()));
        awaitFrames(session, session.liveFrames() + 1);

        RecorderStatus status = session.recorderStatus();
        assertFalse(session.isLive(), "reading the recorder stops the live view");
        long shown = session.liveFrames();
        long recorded = status.imageCount(1) - before;
        // The live view's last grab may end after its stop: stored, never shown.
        assertTrue(recorded >= shown + 3 && recorded <= shown + 4, recorded + " recorded, " + shown + " shown");
        assertEquals(512, status.imageWidth(1));
        assertEquals(256, status.imageHeight(1));

        int stored = (int) status.imageCount(1);
        ImagePlus all = session.readRecorder(1, 1, stored);
        assertEquals(ImagePlus.GRAY16, all.getType());
        ImageStack stack = all.getStack();
        assertEquals(stored, stack.getSize());
        assertEquals(512, stack.getWidth());
        assertEquals(256, stack.getHeight());
        assertEquals("segment 1 image " + stored, stack.getSliceLabel(stored));
        // Each snap is a stored image, in the order taken.
        int next = 1;
        for (int s = 0; s < snaps.size(); s++) {
            while (next <= stored && !Arrays.equals(snaps.get(s), pixels(stack.getProcessor(next)))) next++;
            assertTrue(next <= stored, "snap " + (s + 1) + " not among the stored images after the previous one");
            next++;
        }

        ImagePlus lastTwo = session.readRecorder(1, stored - 1, 2);
        assertEquals(2, lastTwo.getStackSize());
        for (int k = 1; k <= 2; k++)
            assertArrayEquals(pixels(stack.getProcessor(stored - 2 + k)), pixels(lastTwo.getStack().getProcessor(k)));
        assertThrows(IllegalArgumentException.class, () -> session.readRecorder(1, stored, 2), "beyond the last");
        assertThrows(IllegalArgumentException.class, () -> session.readRecorder(1, 0, 1), "before the first");
        assertThrows(IllegalArgumentException.class, () -> session.readRecorder(2, 1, 1), "an empty segment");
        assertTrue(assertThrows(IllegalArgumentException.class, () -> session.readRecorder(1, 1, 0), "no image")
                       .getMessage().startsWith("read at least one image"));
    }

    // ---- Display range and white balance on a selection --------------------------------

    @Test
    void displayRangeComesFromTheSelectionAndShowsInTheLiveImage() throws Exception {
        IjCameraSession session = open(MONO);
        record Case(IjCameraSession.DisplayMode mode, Rectangle selection) {}
        for (Case c : List.of(new Case(IjCameraSession.DisplayMode.BY_SENSOR, new Rectangle(700, 900, 500, 300)),
                              new Case(IjCameraSession.DisplayMode.GREY, null),
                              new Case(IjCameraSession.DisplayMode.RAW, new Rectangle(1790, 1790, 256, 256)))) {
            session.setDisplayMode(c.mode);
            ImagePlus live = session.startLive();
            awaitFrames(session, 1);
            session.stopLive();
            live.setRoi(c.selection == null ? null : new Roi(c.selection));

            int[] limits = session.autoDisplayRange();
            assertEquals(limits[0], session.settings().displayMin, c + ": kept for later set-ups");
            assertEquals(limits[1], session.settings().displayMax, c + ": kept for later set-ups");

            // The limits cut 50 pixels off each end of the region's histogram of the last frame.
            short[] raw = lastFrame(session);
            Rectangle region = c.selection == null ? new Rectangle(0, 0, 2048, 2048) : c.selection;
            int[] histogram = new int[4096];
            for (int y = region.y; y < region.y + region.height; y++)
                for (int x = region.x; x < region.x + region.width; x++) histogram[(raw[y * 2048 + x] & 0xFFFF) >> 4]++;
            int low = limits[0], high = limits[1], below = 0, above = 0;
            for (int k = 0; k < low; k++) below += histogram[k];
            for (int k = 4095; k > high; k--) above += histogram[k];
            assertTrue(below <= 50 && below + histogram[low] > 50, c + ": low limit " + low + ", " + below + " below");
            assertTrue(above <= 50 && above + histogram[high] > 50, c + ": high limit " + high + ", " + above + " above");

            ImageProcessor shown = live.getProcessor();
            if (c.mode == IjCameraSession.DisplayMode.RAW) {
                assertArrayEquals(raw, pixels(shown), c + ": the raw counts");
                assertEquals(low * 16, live.getDisplayRangeMin(), c + ": ImageJ's display range");
                assertEquals((high + 1) * 16 - 1, live.getDisplayRangeMax(), c + ": ImageJ's display range");
            } else {
                assertEquals(ImagePlus.GRAY8, live.getType(), c + ": grey on a monochrome sensor");
                byte[] grey = (byte[]) shown.getPixels();
                for (int p = 0; p < raw.length; p++) {
                    double t = Math.min(1, Math.max(0, (((raw[p] & 0xFFFF) >> 4) - low) / (double) (high - low)));
                    if (Math.abs((grey[p] & 0xFF) - 255 * t) > 1)
                        throw new AssertionError(c + ": pixel " + p + " shows " + (grey[p] & 0xFF) + " for "
                                                 + ((raw[p] & 0xFFFF) >> 4) + " in " + low + ".." + high);
                }
            }
        }
    }

    @Test
    void whiteBalanceOnTheNeutralPatchMakesItGreyInTheLiveImage() throws Exception {
        IjCameraSession session = open(COLOUR);
        int w = 1392, h = 1040;
        session.setDisplayMode(IjCameraSession.DisplayMode.BY_SENSOR);
        ImagePlus live = session.startLive();
        awaitFrames(session, 1);
        session.stopLive();
        assertEquals(ImagePlus.COLOR_RGB, live.getType(), "colour on a colour sensor");

        // Inside the brightest neutral patch; odd corners, which the library rounds to even ones.
        Rectangle patch = new Rectangle((int) (0.22 * w) | 1, (int) (0.62 * h) | 1, (int) (0.06 * w), (int) (0.06 * h));
        int[] tinted = medianColour(live, patch);
        assertTrue(tinted[0] > 1.3 * tinted[2], "before: the patch shows the light " + Arrays.toString(tinted));

        live.setRoi(new Roi(patch));
        int[] gains = session.whiteBalance();
        assertEquals(100, gains[1], "green");
        assertNear(100 / 1.18, gains[0], 0.03, "red gain");
        assertNear(100 / 0.82, gains[2], 0.03, "blue gain");
        CameraSettings kept = session.settings();
        assertArrayEquals(gains, new int[] {kept.balanceRed, kept.balanceGreen, kept.balanceBlue}, "kept");

        int[] balanced = medianColour(live, patch);
        assertTrue(balanced[1] > 40 && balanced[1] < 230, "patch level " + Arrays.toString(balanced));
        assertNear(balanced[1], balanced[0], 0.03, "red against green " + Arrays.toString(balanced));
        assertNear(balanced[1], balanced[2], 0.03, "blue against green " + Arrays.toString(balanced));

        // A selection too small to measure is refused by name, and the balance stays.
        live.setRoi(new Roi(new Rectangle(patch.x, patch.y, 3, 3)));
        IllegalArgumentException small = assertThrows(IllegalArgumentException.class, session::whiteBalance);
        assertTrue(small.getMessage().contains("4 x 4") && small.getMessage().contains("White Balance"),
                   small.getMessage());
        kept = session.settings();
        assertArrayEquals(gains, new int[] {kept.balanceRed, kept.balanceGreen, kept.balanceBlue}, "still kept");
    }

    private static int[] medianColour(ImagePlus image, Rectangle r) {
        int[] pixels = (int[]) image.getProcessor().getPixels();
        int[][] channels = new int[3][r.width * r.height];
        for (int y = 0; y < r.height; y++)
            for (int x = 0; x < r.width; x++) {
                int rgb = pixels[(r.y + y) * image.getWidth() + r.x + x];
                for (int c = 0; c < 3; c++) channels[c][y * r.width + x] = (rgb >> (16 - 8 * c)) & 0xFF;
            }
        int[] medians = new int[3];
        for (int c = 0; c < 3; c++) {
            Arrays.sort(channels[c]);
            medians[c] = channels[c][channels[c].length / 2];
        }
        return medians;
    }

    private static void assertNear(double expected, double actual, double relative, String what) {
        assertTrue(Math.abs(actual - expected) <= relative * Math.abs(expected),
                   what + ": expected " + expected + " within " + relative * 100 + "%, was " + actual);
    }

    // ---- Settings: a selection becomes the ROI -------------------------------------------

    @Test
    void aSelectionBecomesARoiOnTheCameraGridThatCoversIt() throws IOException {
        IjCameraSession session = open(MONO);  // 2048 x 2048, ROI steps 32 x 8
        record Case(int[] appliedRoi, int appliedBinning, Rectangle selection, int binning, int[] expected) {}
        int[] full = {1, 2048, 1, 2048};
        for (Case c : List.of(
                new Case(full, 1, new Rectangle(100, 50, 300, 200), 1, new int[] {97, 416, 49, 256}),
                new Case(full, 1, new Rectangle(100, 50, 300, 200), 2, new int[] {33, 224, 25, 128}),
                new Case(new int[] {97, 416, 49, 256}, 1, new Rectangle(0, 0, 320, 208), 1, new int[] {97, 416, 49, 256}),
                new Case(full, 1, new Rectangle(2000, 2040, 100, 100), 1, new int[] {1985, 2048, 2041, 2048}),
                new Case(new int[] {1, 1024, 1, 1024}, 2, new Rectangle(10, 10, 20, 20), 1, new int[] {1, 64, 17, 64}),
                new Case(full, 1, new Rectangle(600, 600, 5, 3), 4, new int[] {129, 160, 145, 152}))) {
            String name = Arrays.toString(c.appliedRoi) + " binned " + c.appliedBinning + ", " + c.selection + " at "
                          + c.binning;
            CameraSettings applied = session.settings();
            applied.binningHorizontal = applied.binningVertical = c.appliedBinning;
            applied.roiX1 = c.appliedRoi[0];
            applied.roiX2 = c.appliedRoi[1];
            applied.roiY1 = c.appliedRoi[2];
            applied.roiY2 = c.appliedRoi[3];
            CameraSettings request = session.settings();
            request.binningHorizontal = request.binningVertical = c.binning;
            IjCameraSession.roiFromSelection(request, applied, c.selection, session.description());
            int[] roi = {request.roiX1, request.roiX2, request.roiY1, request.roiY2};
            assertArrayEquals(c.expected, roi, name);

            // On the grid already: the camera applies it as it is.
            session.apply(request);
            assertArrayEquals(c.expected, new int[] {request.roiX1, request.roiX2, request.roiY1, request.roiY2}, name);
            ImagePlus snap = session.snap();
            assertEquals(c.expected[1] - c.expected[0] + 1, snap.getWidth(), name);
            assertEquals(c.expected[3] - c.expected[2] + 1, snap.getHeight(), name);
        }
    }

    // ---- A camera that fails ------------------------------------------------------------

    @Test
    void aLiveViewEndedByTheCameraStopsRecordingAndShowsItStopped() throws Exception {
        IjCameraSession.closeCurrent();
        folder.selectModel(MONO);
        folder.addFaultFrom("Kavri_AddBuffer", 0x80000301, 4);  // a few frames, then every queueing fails
        try {
            IjCameraSession session = IjCameraSession.open(folder.path().toString());
            ImagePlus live = session.startLive();
            await(() -> !session.isRecording(), "recording stops after the failed frame");
            assertFalse(session.isLive());
            assertTrue(session.liveFrames() > 0, "frames before the failure");
            assertEquals(IjCameraSession.LIVE_TITLE + " (stopped)", live.getTitle(), "the window says it stopped");
        } finally {
            closeAndClearFaults();
        }
    }

    @Test
    void refusedSettingsLeaveTheLiveViewRunningWithTheSettingsBefore() throws Exception {
        IjCameraSession session = open(MONO);
        ImagePlus live = session.startLive();
        awaitFrames(session, 2);
        CameraSettings before = session.settings();
        CameraSettings refused = session.settings();
        refused.exposure = 0;  // below the camera's shortest exposure
        refused.exposureTimebase = CameraSettings.Timebase.MILLISECONDS;
        assertThrows(CameraException.class, () -> session.apply(refused));
        assertTrue(session.isLive(), "the live view goes on");
        assertEquals(IjCameraSession.LIVE_TITLE, live.getTitle());
        long shown = session.liveFrames();
        awaitFrames(session, shown + 2);
        assertEquals(before.exposure, session.settings().exposure, "the settings before stay");
    }

    @Test
    void afterAFailedCloseTheNextCommandReleasesTheCameraAgainAndOpensItAnew() throws Exception {
        record Case(String entryPoint, String what) {}
        for (Case c : List.of(new Case("Kavri_CloseCamera", "close step failed: the library has let the camera go"),
                              new Case("Kavri_FreeBuffer", "a step before the close failed: the camera is still open"))) {
            IjCameraSession.closeCurrent();
            folder.selectModel(MONO);
            folder.addFault(c.entryPoint, 0x80000304, 1);
            try {
                IjCameraSession failed = IjCameraSession.open(folder.path().toString());
                failed.startLive();
                awaitFrames(failed, 2);
                CameraException e = assertThrows(CameraException.class, IjCameraSession::closeCurrent, c.what);
                assertEquals(0x80000304, e.code(), c.what);
                assertTrue(failed.releaseFailed(), c.what);
                assertFalse(failed.isLive(), c.what);

                IjCameraSession again = IjCameraSession.open(folder.path().toString());
                assertNotSame(failed, again, c.what + ": a new session, not the one whose release failed");
                again.startLive();
                awaitFrames(again, 2);
            } finally {
                closeAndClearFaults();
            }
        }
    }

    /** Closes the camera also where the fault, read again at each open, fails its release once more. */
    private static void closeAndClearFaults() throws IOException {
        try {
            IjCameraSession.closeCurrent();
        } catch (CameraException e) {
            folder.clearFaults();  // releases the camera whose close failed, then drops the fault
            IjCameraSession.closeCurrent();
        }
        folder.clearFaults();
    }

    private static void await(BooleanSupplier condition, String what) throws InterruptedException {
        long deadline = System.nanoTime() + 30_000_000_000L;
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, "not within 30 s: " + what);
            Thread.sleep(20);
        }
    }

    // ---- Library folder ----------------------------------------------------------------

    @Test
    void theFolderIsThePreferenceElseThePropertyElseBesideTheJar() {
        String beside = new File(new File(System.getProperty("vz.imagej.jar")).getParentFile(),
                                 IjCameraFolder.DEFAULT_NAME).getPath();
        record Case(String preference, String property, String expected) {}
        try {
            for (Case c : List.of(new Case("/opt/cam", "/srv/cam", "/opt/cam"), new Case("", "/srv/cam", "/srv/cam"),
                                  new Case(" ", null, beside), new Case(null, null, beside))) {
                IjCameraFolder.remember(c.preference);
                if (c.property == null) System.clearProperty(IjCameraFolder.KEY);
                else System.setProperty(IjCameraFolder.KEY, c.property);
                assertEquals(c.expected, IjCameraFolder.resolve(), c.toString());
            }
        } finally {
            IjCameraFolder.remember("");
            System.clearProperty(IjCameraFolder.KEY);
        }
        assertEquals("", Prefs.get(IjCameraFolder.KEY, ""));
    }
}
