package vizodozu.camera;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The client's arrays and codes, without the native library. */
class ClientMappingTest {
    /** InitCamera's answer for the simulator's default camera (2048 x 2048, 12 bits, steps 32 x 8). */
    static final CameraDescription MONO12 = CameraDescription.fromInitResult(initResult(
        0, 2048, 2048, 1, 2, 2, 4, 4, 32, 8, -30, 20, -12, 0x100, 20061234, 0, 12));
    /** A camera without double image support. */
    static final CameraDescription NO_DOUBLE = CameraDescription.fromInitResult(initResult(
        0, 1600, 1200, 0, 1, 3, 2, 2, 16, 2, -25, 15, -20, 0x800, 14000321, 0, 14));

    static int[] initResult(int... head) {
        return Arrays.copyOf(head, 32);
    }

    @Nested
    class Description {
        @Test
        void everyFieldComesFromItsElement() {
            // Distinct values, so that two swapped elements show.
            CameraDescription d = CameraDescription.fromInitResult(initResult(
                0, 1392, 1040, 1, 3, 5, 6, 7, 16, 2, -10, 25, 5, 0x110, 0x80000001, 1, 14));
            assertEquals(1392, d.maxWidth);
            assertEquals(1040, d.maxHeight);
            assertTrue(d.doubleImageSupported);
            assertEquals(3, d.adcCount);
            assertEquals(5, d.conversionFactorCount);
            assertEquals(6, d.maxBinningHorizontal);
            assertEquals(7, d.maxBinningVertical);
            assertEquals(16, d.roiStepHorizontal);
            assertEquals(2, d.roiStepVertical);
            assertEquals(-10, d.minCoolingSetpoint);
            assertEquals(25, d.maxCoolingSetpoint);
            assertEquals(5, d.defaultCoolingSetpoint);
            assertEquals(0x110, d.cameraType);
            assertEquals(2147483649L, d.serialNumber, "serial numbers of 2^31 and more read unsigned");
            assertTrue(d.colourSensor);
            assertEquals(14, d.bitDepth);
            assertEquals(16383, d.maxCount());
            assertFalse(NO_DOUBLE.doubleImageSupported);
            assertFalse(NO_DOUBLE.colourSensor);
        }

        @ParameterizedTest
        @ValueSource(ints = {126, 1, 0x000A0000, 0x80020003})
        void aFailedOpenThrowsItsCode(int code) {
            CameraException e = assertThrows(CameraException.class,
                                             () -> CameraDescription.fromInitResult(initResult(code)));
            assertEquals(code, e.code());
            assertEquals("InitCamera", e.operation());
            assertTrue(e.getMessage().contains(ResultCodes.describe(code)), e.getMessage());
        }

        @Test
        void aShortResultIsRefused() {
            assertThrows(IllegalArgumentException.class, () -> CameraDescription.fromInitResult(new int[16]));
            assertThrows(IllegalArgumentException.class, () -> CameraDescription.fromInitResult(null));
        }
    }

    @Nested
    class Recorder {
        @Test
        void segmentsAndTemperaturesComeFromTheirElements() {
            int[] result = new int[32];
            for (int n = 1; n <= 4; n++) {
                result[3 * n - 2] = 10 * n;    // count
                result[3 * n - 1] = 100 * n;   // width
                result[3 * n] = 1000 * n;      // height
            }
            result[4] = 0xFFFFFFFF;  // segment 2's count, unsigned
            result[13] = -12;
            result[14] = 30;
            result[15] = 35;
            RecorderStatus status = RecorderStatus.fromQueryResult(result);
            for (int n = 1; n <= 4; n++) {
                assertEquals(n == 2 ? 4294967295L : 10 * n, status.imageCount(n), "segment " + n);
                assertEquals(100 * n, status.imageWidth(n), "segment " + n);
                assertEquals(1000 * n, status.imageHeight(n), "segment " + n);
            }
            assertEquals(-12, status.sensorTemperature);
            assertEquals(30, status.cameraTemperature);
            assertEquals(35, status.powerSupplyTemperature);
        }

        @ParameterizedTest
        @ValueSource(ints = {0, 5, -1})
        void segmentsAreCountedFromOneToFour(int segment) {
            RecorderStatus status = RecorderStatus.fromQueryResult(new int[32]);
            assertThrows(IllegalArgumentException.class, () -> status.imageCount(segment));
        }
    }

    @Nested
    class Settings {
        @Test
        void theFactoryCoversTheDescribedSensor() {
            int[] expected = {
                0, 0, 1, 1, 0, 1, 0, 10, 2,     // layout, double, binning, factor, trigger (software), -, 10 ms
                1, 2048, 1, 2048, 0,             // ROI x1, x2, y1, y2, pixel rate
                0, 0, 0, 0,                      // -, -, segment 1, -
                -12, 0, 100, 100, 100,           // cooling (the camera's default), ADC, balance
                0, 4095, 100, 100,               // display range (12 bits), gamma 1.0, colour parameter
            };
            assertArrayEquals(expected, CameraSettings.forFullSensor(MONO12).toArray());
        }

        @Test
        void everyNamedSettingHasItsElementAndComesBack() {
            CameraSettings s = new CameraSettings();
            s.segmentLayout = 3;
            s.doubleImage = true;
            s.binningHorizontal = 2;
            s.binningVertical = 4;
            s.conversionFactorIndex = 1;
            s.triggerMode = CameraSettings.TriggerMode.EXTERNAL;
            s.exposure = 250;
            s.exposureTimebase = CameraSettings.Timebase.MICROSECONDS;
            s.roiX1 = 33;
            s.roiX2 = 960;
            s.roiY1 = 9;
            s.roiY2 = 400;
            s.pixelRateIndex = 1;
            s.recorderSegment = 3;
            s.coolingSetpoint = -20;
            s.adcSetting = 1;
            s.balanceRed = 120;
            s.balanceGreen = 101;
            s.balanceBlue = 80;
            s.displayMin = 50;
            s.displayMax = 3000;
            s.gamma = 0.7;
            s.colourParameter = 140;
            int[] expected = {3, 1, 2, 4, 1, 2, 0, 250, 1, 33, 960, 9, 400, 1, 0, 0, 2, 0, -20, 1,
                              120, 101, 80, 50, 3000, 70, 140};
            assertArrayEquals(expected, s.toArray());
            assertArrayEquals(expected, CameraSettings.fromArray(expected).toArray());
        }

        @ParameterizedTest
        @CsvSource({"FREE_RUN, 0", "SOFTWARE, 1", "EXTERNAL, 2"})
        void triggerModeCodes(CameraSettings.TriggerMode mode, int code) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.triggerMode = mode;
            assertEquals(code, s.toArray()[CameraSettings.TRIGGER_MODE]);
        }

        @ParameterizedTest
        @CsvSource({"NANOSECONDS, 0", "MICROSECONDS, 1", "MILLISECONDS, 2"})
        void timebaseCodes(CameraSettings.Timebase timebase, int code) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.exposureTimebase = timebase;
            assertEquals(code, s.toArray()[CameraSettings.EXPOSURE_TIMEBASE]);
        }

        @Test
        void unknownModeCodesAreRefused() {
            int[] badTrigger = CameraSettings.forFullSensor(MONO12).toArray();
            badTrigger[CameraSettings.TRIGGER_MODE] = 3;
            assertThrows(IllegalArgumentException.class, () -> CameraSettings.fromArray(badTrigger));
            int[] badTimebase = CameraSettings.forFullSensor(MONO12).toArray();
            badTimebase[CameraSettings.EXPOSURE_TIMEBASE] = 3;
            assertThrows(IllegalArgumentException.class, () -> CameraSettings.fromArray(badTimebase));
        }

        @ParameterizedTest
        @CsvSource({"1.0, 100", "1.5, 150", "0.456, 46", "0.454, 45", "2.2, 220", "0.006, 1"})
        void gammaTravelsInHundredthsRounded(double gamma, int element) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.gamma = gamma;
            int[] elements = s.toArray();
            assertEquals(element, elements[CameraSettings.GAMMA_PERCENT]);
            assertEquals(element / 100.0, CameraSettings.fromArray(elements).gamma);
        }

        @ParameterizedTest
        @ValueSource(doubles = {0, 0.004, -1, Double.NaN, 3e7})
        void gammaOutsideTheElementIsRefused(double gamma) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.gamma = gamma;
            assertThrows(IllegalArgumentException.class, s::toArray);
        }

        @ParameterizedTest
        @CsvSource({"1, 0", "2, 1", "3, 2", "4, 3"})
        void theRecorderSegmentTravelsLessOne(int segment, int element) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.recorderSegment = segment;
            int[] elements = s.toArray();
            assertEquals(element, elements[CameraSettings.ACTIVE_SEGMENT]);
            assertEquals(segment, CameraSettings.fromArray(elements).recorderSegment);
        }

        @ParameterizedTest
        @ValueSource(ints = {0, 5, -1})
        void recorderSegmentsOutsideOneToFourAreRefused(int segment) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.recorderSegment = segment;
            assertThrows(IllegalArgumentException.class, s::toArray);
        }

        @Test
        void theFullSensorRoiFollowsTheBinning() {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.binningHorizontal = 2;
            s.binningVertical = 4;
            s.useFullSensor(MONO12);
            assertArrayEquals(new int[] {1, 1024, 1, 512}, new int[] {s.roiX1, s.roiX2, s.roiY1, s.roiY2});
        }
    }

    @Nested
    class Geometry {
        @ParameterizedTest(name = "binning {0}, ADC {1}: x {2}-{3}, y {4}-{5} -> x {6}-{7}, y {8}-{9}")
        @CsvSource({
            // centred (the left margin 100 equals the right one), then snapped to 32 x 8
            "1, 1,  101, 1800, 101, 1800,   97, 1920, 97, 1800",
            // binned sensor 1024 wide: the larger left margin shrinks to the right one, then snapped
            "2, 1,  301,  900,   1, 1024,   97,  896,  1, 1024",
            // no centring without the ADC setting
            "1, 0,  101, 1800, 101, 1800,   97, 1792, 97, 1800",
            // a last column below the step snaps to 0
            "1, 0,    1,   20,   1,    7,    1,    0,  1,    0",
            // the whole sensor stays as it is
            "1, 1,    1, 2048,   1, 2048,    1, 2048,  1, 2048",
        })
        void theLibrarysRoiRule(int binning, int adc, int x1, int x2, int y1, int y2,
                                int ax1, int ax2, int ay1, int ay2) {
            CameraSettings s = CameraSettings.forFullSensor(MONO12);
            s.binningHorizontal = binning;
            s.adcSetting = adc;
            s.roiX1 = x1;
            s.roiX2 = x2;
            s.roiY1 = y1;
            s.roiY2 = y2;
            assertArrayEquals(new int[] {ax1, ax2, ay1, ay2}, Camera.shapedRoi(MONO12, s));
        }

        @Test
        void theAppliedRoiIsTheWrittenBackOneOrElseTheShapedRequest() {
            CameraSettings request = CameraSettings.forFullSensor(MONO12);
            request.roiX1 = 101;
            request.roiX2 = 1800;
            int[] notWrittenBack = request.toArray();
            assertArrayEquals(new int[] {97, 1792, 1, 2048}, Camera.appliedRoi(MONO12, request, notWrittenBack),
                              "the camera already held the shaped ROI: the array still holds the request");
            int[] writtenBack = request.toArray();
            writtenBack[CameraSettings.ROI_X1] = 65;
            writtenBack[CameraSettings.ROI_X2] = 1760;
            assertArrayEquals(new int[] {65, 1760, 1, 2048}, Camera.appliedRoi(MONO12, request, writtenBack),
                              "what the library wrote back wins over the client's rule");
        }

        @ParameterizedTest
        @CsvSource({"false, true, 512", "true, true, 1024", "true, false, 512"})
        void theDoubleImageDoublesTheHeightWhereTheCameraOffersIt(boolean doubleImage, boolean offered, int height) {
            CameraSettings s = new CameraSettings();
            s.roiX1 = 33;
            s.roiX2 = 64;
            s.roiY1 = 9;
            s.roiY2 = 520;
            s.doubleImage = doubleImage;
            assertEquals(32, s.imageWidth());
            assertEquals(height, s.imageHeight(offered ? MONO12 : NO_DOUBLE));
        }
    }

    /** The names the library gives to the same numbers, read from its headers (paths from the build). */
    @Nested
    class TheLibrarysNames {
        /** NAME -> value of every match in a header: group 1 the name, group 2 the value (decimal, 0x hex, or empty: 0). */
        private Map<String, Integer> read(String property, Pattern pattern) throws IOException {
            String header = new String(Files.readAllBytes(Path.of(System.getProperty(property))));
            Map<String, Integer> values = new TreeMap<>();
            Matcher m = pattern.matcher(header);
            while (m.find()) {
                String value = m.group(2);
                values.put(m.group(1), value.isEmpty() ? 0
                                       : value.startsWith("0x") ? (int) Long.parseLong(value.substring(2), 16)
                                       : Integer.parseInt(value));
            }
            return values;
        }

        /** The public int constants of a class, by name. */
        private Map<String, Integer> constants(Class<?> type) throws IllegalAccessException {
            Map<String, Integer> values = new TreeMap<>();
            for (Field field : type.getFields())
                if (Modifier.isStatic(field.getModifiers()) && field.getType() == int.class)
                    values.put(field.getName(), field.getInt(null));
            return values;
        }

        @Test
        void settingsElementsAreTheLibrarysList() throws Exception {
            // One "NAME = number," per line of the library's enum.
            Map<String, Integer> library = read("vz.settings.elements",
                Pattern.compile("^\\s*([A-Z][A-Z0-9_]*)\\s*=\\s*(\\d+)\\s*,", Pattern.MULTILINE));
            assertTrue(library.size() >= 23, "elements found in the header: " + library);
            // The array's length is the native class's own constant; elements
            // that have no effect are named on the library's side only.
            assertEquals(library.remove("SETTINGS_COUNT"), Integer.valueOf(NativeCamera.SETTINGS_LENGTH));
            library.keySet().removeIf(name -> name.startsWith("UNUSED_"));
            assertEquals(library, constants(CameraSettings.class));
        }

        @Test
        void everyResultCodeOfTheLibraryHasItsNameAndValue() throws Exception {
            // "RESULT_X = value;", the value possibly cast from an unsigned literal.
            Map<String, Integer> library = read("vz.session.header", Pattern.compile(
                "\\bRESULT_([A-Z0-9_]+)\\s*=\\s*(?:static_cast<int32_t>\\(\\s*)?(-?0x[0-9A-Fa-f]+|-?\\d+)u?\\s*\\)?\\s*;"));
            // Each declaration read, whatever form its value takes.
            assertEquals(read("vz.session.header", Pattern.compile("\\bRESULT_(\\w+)\\s*=()")).keySet(), library.keySet());
            assertTrue(library.size() >= 12, "result codes found in the header: " + library);
            Map<String, Integer> client = constants(ResultCodes.class);
            for (Map.Entry<String, Integer> code : library.entrySet())
                assertEquals(code.getValue(), client.get(code.getKey()), "ResultCodes." + code.getKey());
        }
    }

    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "0x00000000 | success",
        "0x000A0000 | camera SDK entry point missing",
        "0x00000001 | converter entry point missing",
        "0x000A0001 | camera SDK not bound",
        "0x000A0002 | setting not offered by the camera",
        "0x000A0003 | settings array too short",
        "0x000A0004 | image too large",
        "0x000A0005 | Java array too short for the image",
        "0x000A0006 | no such recorder segment (1-4)",
        "0x000A0007 | no frame buffer of the image size",
        "0xFFFFFCF7 | ROI read back differs",
        "0xA0133005 | acquisition failed (trigger, queueing or frame wait)",
        "0x0000007E | vendor library file missing, or the library loaded under another file name",
        "0x000000C1 | vendor library file not loadable",
        "0x000000CE | library folder too deep for the vendor library paths",
        "0x80030002 | camera SDK error 0x80030002",
        "0x00000002 | camera SDK error 0x00000002",
        "0x000A0008 | camera SDK error 0x000A0008",
    })
    void resultCodesHaveReadableNames(String hex, String name) {
        int code = Integer.parseUnsignedInt(hex.substring(2), 16);
        assertEquals(name, ResultCodes.describe(code));
        CameraException e = new CameraException("SetUpCamera", code);
        assertTrue(e.getMessage().startsWith("SetUpCamera failed: " + name), e.getMessage());
        assertTrue(e.getMessage().toUpperCase().contains(hex.substring(2)), "the code in hex: " + e.getMessage());
    }

    @Test
    void theClientJarsClassesRunOnJava8() throws Exception {
        int classes = 0;
        try (JarFile jar = new JarFile(System.getProperty("vz.client.jar"))) {
            for (JarEntry entry : Collections.list(jar.entries())) {
                if (!entry.getName().endsWith(".class")) continue;
                try (InputStream in = jar.getInputStream(entry); DataInputStream data = new DataInputStream(in)) {
                    assertEquals(0xCAFEBABE, data.readInt());
                    data.readUnsignedShort();
                    assertEquals(52, data.readUnsignedShort(), entry.getName() + ": class file version of Java 8");
                }
                classes++;
            }
        }
        assertTrue(classes >= 10, "classes in the client jar: " + classes);
    }
}
