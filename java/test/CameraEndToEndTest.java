import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.RecorderStatus;
import vizodozu.camera.ResultCodes;
import vizodozu.camera.SimulatorFolder;

/**
 * The client against the simulated camera (the default model: 2048 x 2048,
 * 12 bits, monochrome, ROI steps 32 x 8, double image) on this JVM under
 * -Xcheck:jni. A JVM binds the native methods to one library file, so every
 * case uses the same private copy of the product folder.
 */
class CameraEndToEndTest {
    private static Path folder;

    @BeforeAll
    static void copyTheProductFolder() throws IOException {
        folder = copyOfStage();
    }

    private static Path copyOfStage() throws IOException {
        return SimulatorFolder.copyToNewFolder(Path.of(System.getProperty("vz.stage")),
                                               Path.of(System.getProperty("vz.scratch")), "JavaClient-").path();
    }

    private static Camera open() {
        return Camera.open(folder.toString());
    }

    private static int[] roi(CameraSettings s) {
        return new int[] {s.roiX1, s.roiX2, s.roiY1, s.roiY2};
    }

    @Test
    void opensSetsUpRecordsAndClosesTwice() {
        for (int session = 1; session <= 2; session++) {  // the second open finds the library loaded
            Camera camera = open();
            CameraDescription d = camera.describe();
            assertEquals(2048, d.maxWidth);
            assertEquals(2048, d.maxHeight);
            assertEquals(12, d.bitDepth);
            assertFalse(d.colourSensor);
            assertTrue(d.doubleImageSupported);
            assertEquals(20061234L, d.serialNumber);

            CameraSettings settings = CameraSettings.forFullSensor(d);
            camera.setUp(settings);
            assertArrayEquals(new int[] {1, 2048, 1, 2048}, roi(settings));
            assertEquals(2048, camera.imageWidth());
            assertEquals(2048, camera.imageHeight());
            camera.start();
            camera.start();  // already recording: nothing to do
            camera.stop();
            camera.close();
            camera.close();  // closed already: nothing to do
            assertThrows(IllegalStateException.class, camera::start, "closed");
        }
    }

    @Test
    void aFailedOpenThrowsTheDecodedCodeAndLeavesTheClientUsable() throws IOException {
        Path sdk = folder.resolve("Ymra_cam.dll");
        Path aside = folder.resolve("Ymra_cam.dll.aside");
        Files.move(sdk, aside);
        try {
            CameraException e = assertThrows(CameraException.class, CameraEndToEndTest::open);
            assertEquals(ResultCodes.LIBRARY_FILE_MISSING, e.code());
            assertEquals("InitCamera", e.operation());
            assertTrue(e.getMessage().contains("vendor library file missing"), e.getMessage());
        } finally {
            Files.move(aside, sdk);
        }
        try (Camera camera = open()) {
            assertEquals(2048, camera.describe().maxWidth);
        }
    }

    /** The release steps a close can fail at: the close step itself (the library lets the camera go), and a
     *  step before it (the camera stays open); and the code they fail with. */
    private static final String[] RELEASE_STEPS = {"Kavri_CloseCamera", "Kavri_FreeBuffer"};
    private static final int RELEASE_FAULT = 0x80230011;

    @Test
    void aFailedCloseKeepsTheCameraCountedOpenUntilCloseIsCalledAgain() throws IOException {
        int code = RELEASE_FAULT;
        SimulatorFolder simulator = SimulatorFolder.of(folder);
        for (String entryPoint : RELEASE_STEPS) {
            simulator.addFault(entryPoint, code, 1);
            try {
                Camera camera = open();
                camera.setUp(CameraSettings.forFullSensor(camera.describe()));
                CameraException e = assertThrows(CameraException.class, camera::close, entryPoint);
                assertEquals(code, e.code(), entryPoint);
                camera.close();
                assertThrows(IllegalStateException.class, camera::start, entryPoint);
            } finally {
                simulator.clearFaults();
            }
            assertDelivers(entryPoint);
        }
    }

    @Test
    void aCameraDroppedAfterAFailedCloseIsReleasedByTheNextOpenOrTheFoldersNextChange() throws IOException {
        int code = RELEASE_FAULT;
        SimulatorFolder simulator = SimulatorFolder.of(folder);
        for (String entryPoint : RELEASE_STEPS) {
            simulator.addFault(entryPoint, code, 1);
            // try-with-resources drops the camera whose close threw.
            CameraException first = assertThrows(CameraException.class, () -> {
                try (Camera camera = open()) {
                    camera.setUp(CameraSettings.forFullSensor(camera.describe()));
                }
            }, entryPoint);
            assertEquals(code, first.code(), entryPoint);
            // The next open releases it first. Its SDK, loaded anew, reads the fault
            // again, so this camera's close fails too, after its frames.
            int[] width = {0};
            CameraException second = assertThrows(CameraException.class, () -> {
                try (Camera camera = open()) {
                    camera.setUp(CameraSettings.forFullSensor(camera.describe()));
                    camera.start();
                    width[0] = camera.grabRaw(true).getWidth();
                }
            }, entryPoint);
            assertEquals(code, second.code(), entryPoint);
            assertEquals(2048, width[0], entryPoint);
            // The folder's change releases that one.
            simulator.clearFaults();
            assertDelivers(entryPoint);
        }
    }

    private void assertDelivers(String when) {
        try (Camera camera = open()) {
            camera.setUp(CameraSettings.forFullSensor(camera.describe()));
            camera.start();
            assertEquals(2048, camera.grabRaw(true).getWidth(), when);
        }
    }

    @Test
    void theAppliedRoiComesBackAlsoWhenTheCameraAlreadyHeldIt() {
        try (Camera camera = open()) {
            // Centred (ADC setting 1) and snapped to 32 x 8 by the library.
            int[] applied = {97, 1920, 97, 1800};
            for (int call = 1; call <= 2; call++) {
                // A fresh request each time: the second finds the camera holding the ROI already.
                CameraSettings s = CameraSettings.forFullSensor(camera.describe());
                s.adcSetting = 1;
                s.roiX1 = 101;
                s.roiX2 = 1800;
                s.roiY1 = 101;
                s.roiY2 = 1800;
                camera.setUp(s);
                assertArrayEquals(applied, roi(s), "call " + call);
                assertEquals(1824, camera.imageWidth(), "call " + call);
                assertEquals(1704, camera.imageHeight(), "call " + call);
            }
        }
    }

    @Test
    void aRefusedSettingThrowsItsCodeAndTheCameraStaysUsable() {
        try (Camera camera = open()) {
            CameraSettings s = CameraSettings.forFullSensor(camera.describe());
            camera.setUp(s);
            s.conversionFactorIndex = camera.describe().conversionFactorCount;  // one past the list
            CameraException e = assertThrows(CameraException.class, () -> camera.setUp(s));
            assertEquals(ResultCodes.NOT_OFFERED, e.code());
            assertEquals("SetUpCamera", e.operation());
            assertThrows(IllegalStateException.class, () -> camera.grabRaw(true), "no image size after a failure");
            s.conversionFactorIndex = 0;
            camera.setUp(s);
            assertEquals(2048, camera.imageWidth());
        }
    }

    @Test
    void callsTheLibraryWouldNotCheckAreRefusedFirst() throws IOException {
        try (Camera camera = open()) {
            assertThrows(IllegalStateException.class, CameraEndToEndTest::open, "one camera per process");
            assertThrows(IllegalStateException.class, () -> camera.grabGrey(true), "before setUp");
            assertThrows(IllegalStateException.class, () -> camera.readRecorderImage(1, 1), "before recorderStatus");

            CameraSettings s = CameraSettings.forFullSensor(camera.describe());
            s.roiX2 = 512;
            s.roiY2 = 256;
            camera.setUp(s);
            assertThrows(IllegalArgumentException.class, () -> camera.acquireRaw(new short[512 * 256 - 1], true));
            assertThrows(IllegalArgumentException.class, () -> camera.acquireGrey(new byte[512 * 255], true));
            assertThrows(IllegalArgumentException.class, () -> camera.acquireColour(new int[511 * 256], true));
            for (Rectangle outside : new Rectangle[] {new Rectangle(-1, 0, 10, 10), new Rectangle(0, 0, 513, 256),
                                                      new Rectangle(500, 250, 12, 7), new Rectangle(0, 0, 0, 10)}) {
                assertThrows(IllegalArgumentException.class, () -> camera.autoDisplayRange(outside, false),
                             outside.toString());
                assertThrows(IllegalArgumentException.class, () -> camera.whiteBalance(outside), outside.toString());
            }
            // Below two colour cells each way the balance cannot be measured: refused, not reset to neutral.
            for (Rectangle small : new Rectangle[] {new Rectangle(10, 10, 2, 2), new Rectangle(10, 10, 3, 9),
                                                    new Rectangle(10, 10, 9, 3)}) {
                IllegalArgumentException refused =
                    assertThrows(IllegalArgumentException.class, () -> camera.whiteBalance(small), small.toString());
                assertTrue(refused.getMessage().contains("smaller than 4 x 4"), refused.getMessage());
                assertEquals(2, camera.autoDisplayRange(small, false).length, "the display range takes it");
            }
            assertThrows(IllegalArgumentException.class, () -> camera.readRecorderImage(5, 1));
        }
        // The native methods stay bound to the library of the first folder.
        String another = copyOfStage().toString();
        assertThrows(IllegalStateException.class, () -> Camera.open(another));
    }

    @Test
    void framesOfEachKindAndTheRecorder() {
        try (Camera camera = open()) {
            CameraSettings s = CameraSettings.forFullSensor(camera.describe());
            s.exposure = 30;  // the bright background beyond 2048 counts: raw values above 32767
            s.pixelRateIndex = 1;
            camera.setUp(s);
            camera.start();

            BufferedImage raw = camera.grabRaw(true);
            assertEquals(BufferedImage.TYPE_USHORT_GRAY, raw.getType());
            assertEquals(2048, raw.getWidth());
            assertEquals(2048, raw.getHeight());
            short[] again = new short[2048 * 2048];
            camera.acquireRaw(again, false);  // the same frame once more
            int[] samples = raw.getRaster().getPixels(0, 0, 2048, 2048, (int[]) null);
            int[] againSamples = new int[again.length];
            for (int i = 0; i < again.length; i++) againSamples[i] = again[i] & 0xFFFF;
            assertArrayEquals(samples, againSamples, "the frame taken again");
            assertTrue(Arrays.stream(samples).allMatch(sample -> sample % 16 == 0), "12-bit counts arrive left-aligned");
            assertTrue(Arrays.stream(samples).anyMatch(sample -> sample > 32767), "unsigned samples above 32767");

            int[] range = camera.autoDisplayRange(new Rectangle(0, 0, 2048, 2048), false);
            assertEquals(2, range.length);
            assertTrue(0 < range[0] && range[0] < range[1] && range[1] <= 4095, range[0] + ".." + range[1]);
            assertEquals(3, camera.whiteBalance(new Rectangle(1000, 1000, 64, 64)).length);

            BufferedImage grey = camera.grabGrey(true);
            assertEquals(BufferedImage.TYPE_BYTE_GRAY, grey.getType());
            assertEquals(2048, grey.getWidth());
            assertEquals(2048, grey.getHeight());
            assertTrue(anyNonZero(grey), "grey pixels arrived");
            BufferedImage colour = camera.grabColour(true);
            assertEquals(BufferedImage.TYPE_INT_RGB, colour.getType());
            assertEquals(2048, colour.getHeight());
            assertTrue(anyNonZero(colour), "colour pixels arrived");
            camera.stop();

            // Every triggered frame went to segment 1; the first is the raw frame above.
            RecorderStatus status = camera.recorderStatus();
            assertEquals(3, status.imageCount(1), status.toString());
            assertEquals(2048, status.imageWidth(1));
            assertEquals(2048, status.imageHeight(1));
            assertTrue(status.cameraTemperature > status.sensorTemperature, status.toString());
            BufferedImage stored = camera.readRecorderImage(1, 1);
            assertEquals(BufferedImage.TYPE_USHORT_GRAY, stored.getType());
            assertArrayEquals(samples, stored.getRaster().getPixels(0, 0, 2048, 2048, (int[]) null),
                              "the recorder's first image is the raw frame");

            // Double image: two images one above the other.
            s.doubleImage = true;
            s.roiX2 = 512;
            s.roiY2 = 256;
            camera.setUp(s);
            assertEquals(512, camera.imageHeight());
            camera.start();
            BufferedImage twoImages = camera.grabRaw(true);
            assertEquals(512, twoImages.getWidth());
            assertEquals(512, twoImages.getHeight());
            camera.stop();
        }
    }

    private static boolean anyNonZero(BufferedImage image) {
        for (int y = 0; y < image.getHeight(); y++)
            for (int x = 0; x < image.getWidth(); x++)
                if ((image.getRGB(x, y) & 0xFFFFFF) != 0) return true;
        return false;
    }
}
