package vizodozu.camera;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The client's copy of the library's ROI rule ({@link Camera#shapedRoi}) held
 * to the library itself. The library writes the ROI back only when it had to
 * send it, so the client predicts the ROI it applied when the camera already
 * held it; here each request first goes to a camera holding another ROI, where
 * the library writes back what it applied, and then again, where it writes
 * nothing and the client's prediction stands in.
 */
class RoiRuleTest {
    private static SimulatorFolder folder;
    private static NativeCamera camera;
    private static String model;
    private static CameraDescription description;

    @BeforeAll
    static void loadTheLibrary() throws IOException {
        folder = SimulatorFolder.copyToNewFolder(Path.of(System.getProperty("vz.stage")),
                                                 Path.of(System.getProperty("vz.scratch")), "RoiRule-");
        NativeCamera.loadFrom(folder.path().toString());
        camera = new NativeCamera();
    }

    @AfterAll
    static void release() {
        camera.releaseCamera();
    }

    private static void open(String name) throws IOException {
        if (name.equals(model)) return;
        assertEquals(ResultCodes.OK, camera.releaseCamera());
        folder.selectModel(name);
        description = CameraDescription.fromInitResult(camera.initCamera());
        model = name;
    }

    private static int[] roi(int[] elements) {
        return new int[] {elements[CameraSettings.ROI_X1], elements[CameraSettings.ROI_X2],
                          elements[CameraSettings.ROI_Y1], elements[CameraSettings.ROI_Y2]};
    }

    @ParameterizedTest(name = "{0}, binning {1}, ADC {2}: x {3}-{4}, y {5}-{6}")
    @CsvSource({
        // model        bin  ADC     x1     x2   y1    y2
        "mono12-2048,    1,    1,   101,  1800, 101, 1800",   // centred, then snapped to 32 x 8
        "mono12-2048,    1,    0,   101,  1800, 101, 1800",   // snapped only
        "mono12-2048,    1,    1,     7,    40,   3,   13",   // the larger right margin shrinks
        "mono12-2048,    1,    1,  1500,  2040,   1, 2048",   // the larger left margin shrinks
        "mono12-2048,    2,    1,   301,   900,   5, 1000",   // centred on the binned width 1024
        "mono12-2048,    4,    1,    33,   100,   9,  100",   // binned width 512
        "mono12-2048,    1,    1,  1024,  1025, 512,  513",   // two columns astride the centre
        "mono12-2048,    1,    1,     1,  2048,   1, 2048",   // the whole sensor
        "mono12-2048,    1,    0,    31,    33,   7,    9",   // ends across one step each
        "mono12-2048,    1,    1,   101,  2100,   1,  200",   // past the sensor: x1 wraps in 16 bits
        "mono12-2048,    0,    1,   101,  1800,   1,  200",   // binning 0: no centring
        "mono14-1600,    1,    1,   101,  1400,  11, 1001",   // steps 16 x 2; centring without a second ADC
        "mono14-1600,    2,    1,    17,   700,   3,  599",   // binned width 800
        "mono14-1600,    1,    0,    16,    17,   2,    3",   // ends on and one past a step
        "mono16-512,     1,    1,     2,   300,   5,  400",   // step 1: centred, nothing snapped
        "mono16-512,     8,    1,     1,     3,   1,   64",   // binned width 64
    })
    void theClientsPredictionIsWhatTheLibraryApplies(String name, int binning, int adc, int x1, int x2, int y1,
                                                     int y2) throws IOException {
        open(name);
        CameraSettings request = CameraSettings.forFullSensor(description);
        request.binningHorizontal = binning;
        request.adcSetting = adc;
        request.roiX1 = x1;
        request.roiX2 = x2;
        request.roiY1 = y1;
        request.roiY2 = y2;
        int[] predicted = Camera.shapedRoi(description, request);

        // A camera holding another ROI (a small one at the corner, or the whole sensor).
        CameraSettings other = CameraSettings.forFullSensor(description);
        int[] small = {1, 2 * Math.max(2, description.roiStepHorizontal), 1, 2 * Math.max(2, description.roiStepVertical)};
        int[] otherRoi = Arrays.equals(small, predicted) ? roi(other.toArray()) : small;
        other.roiX1 = otherRoi[0];
        other.roiX2 = otherRoi[1];
        other.roiY1 = otherRoi[2];
        other.roiY2 = otherRoi[3];
        assertEquals(ResultCodes.OK, camera.setUpCamera(other.toArray()), "the other ROI");

        // The library sends the request and writes back what it applied; the camera's arm may refuse
        // an ROI past the sensor afterwards, but no code of the library's own may end the call before.
        int[] sent = request.toArray();
        int code = camera.setUpCamera(sent);
        assertTrue(code == ResultCodes.OK || !ResultCodes.isLibraryCode(code), ResultCodes.describe(code));
        int[] applied = roi(sent);
        assertArrayEquals(applied, predicted, "the client's rule against the library's");

        // The camera holds that ROI now: the library writes nothing back, and the client predicts.
        int[] again = request.toArray();
        camera.setUpCamera(again);
        assertArrayEquals(roi(request.toArray()), roi(again), "nothing written back");
        assertArrayEquals(applied, Camera.appliedRoi(description, request, again), "the client's applied ROI");
    }
}
