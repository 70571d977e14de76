package vizodozu.camera;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The simulator's folder: what it writes into the data file, that the
 * simulated SDK takes it at the next open, and that every way of getting it
 * wrong is refused by name with the data file left as it was. One library per
 * JVM, so every case that opens the camera opens it from the same copy.
 */
class SimulatorFolderTest {
    private static final Path STAGE = Path.of(System.getProperty("vz.stage"));
    private static final Path SCRATCH = Path.of(System.getProperty("vz.scratch"));
    private static final int CODE = 0x80230011;
    private static SimulatorFolder cameraFolder;

    private static JsonObject data(SimulatorFolder folder) throws Exception {
        return JsonParser.parseString(Files.readString(folder.dataFile())).getAsJsonObject();
    }

    private static SimulatorFolder copy() throws IOException {
        return SimulatorFolder.copyToNewFolder(STAGE, SCRATCH, "SimulatorFolder-");
    }

    /** The copy the camera is opened from, without faults. */
    private static synchronized SimulatorFolder cameraFolder() throws IOException {
        if (cameraFolder == null) cameraFolder = copy();
        cameraFolder.clearFaults();
        return cameraFolder;
    }

    private static Set<String> names(Path folder) throws IOException {
        Set<String> names = new TreeSet<>();
        try (Stream<Path> files = Files.list(folder)) {
            files.forEach(f -> names.add(f.getFileName().toString()));
        }
        return names;
    }

    @Test
    void copiesTheStageAndWritesModelSeedAndFaultsKeepingTheRest() throws Exception {
        SimulatorFolder folder = copy();
        assertEquals(names(STAGE), names(folder.path()));

        List<String> models = folder.models();
        assertTrue(models.containsAll(List.of("mono12-2048", "mono14-1600", "mono16-512", "color12-p1", "color12-p4")),
                   models.toString());
        JsonObject before = data(folder);

        folder.selectModel("mono14-1600");
        folder.setSeed(77);
        folder.addFault("Kavri_SetROI", CODE);
        folder.addFault("Kavri_ArmCamera", 5, 2);
        folder.addFaultFrom("Kavri_GetROI", -1, 3);
        JsonObject after = data(folder);
        assertEquals("mono14-1600", after.get("model").getAsString());
        JsonObject simulation = after.getAsJsonObject("simulation");
        assertEquals(77, simulation.get("seed").getAsLong());
        assertEquals(JsonParser.parseString("[{\"entryPoint\": \"Kavri_SetROI\", \"code\": \"0x80230011\"},"
                                            + "{\"entryPoint\": \"Kavri_ArmCamera\", \"code\": \"0x00000005\", \"nth\": 2},"
                                            + "{\"entryPoint\": \"Kavri_GetROI\", \"code\": \"0xFFFFFFFF\", \"from\": 3}]"),
                     simulation.get("faults"));
        // Everything else as it was, and no file left beside it.
        for (String key : List.of("seed", "faults")) {
            simulation.remove(key);
            before.getAsJsonObject("simulation").remove(key);
        }
        after.remove("model");
        before.remove("model");
        assertEquals(before, after);
        assertEquals(names(STAGE), names(folder.path()));

        folder.clearFaults();
        assertEquals(0, data(folder).getAsJsonObject("simulation").getAsJsonArray("faults").size());
    }

    @Test
    void copiesAnUnpackedReleasePackage() throws Exception {
        // A package's layout: the library at the top, the rest in simulator/.
        Path unpacked = Files.createTempDirectory(SCRATCH, "SimulatorFolder-package-");
        Files.createDirectories(unpacked.resolve("simulator"));
        Files.copy(STAGE.resolve(LibraryFolder.LIBRARY), unpacked.resolve(LibraryFolder.LIBRARY));
        Files.writeString(unpacked.resolve("README.txt"), "not copied");
        for (String name : List.of(LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER, SimulatorFolder.DATA_FILE))
            Files.copy(STAGE.resolve(name), unpacked.resolve("simulator").resolve(name));
        SimulatorFolder folder = SimulatorFolder.copyToNewFolder(unpacked, SCRATCH, "SimulatorFolder-");
        assertEquals(Set.of(LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER,
                            SimulatorFolder.DATA_FILE), names(folder.path()));
        assertArrayEquals(Files.readAllBytes(STAGE.resolve(SimulatorFolder.DATA_FILE)),
                          Files.readAllBytes(folder.dataFile()));

        Files.delete(unpacked.resolve("simulator").resolve(LibraryFolder.CONVERTER));
        IOException e = assertThrows(IOException.class, () -> SimulatorFolder.copy(unpacked, SCRATCH.resolve("x")));
        assertTrue(e.getMessage().endsWith("it lacks " + LibraryFolder.CONVERTER), e.getMessage());
    }

    @Test
    void aFolderThatIsNotAStageIsRefusedByWhatItLacksBeforeAnyCopy() throws Exception {
        Path parent = Files.createTempDirectory(SCRATCH, "SimulatorFolder-parent-");
        Path onlyData = Files.createTempDirectory(SCRATCH, "SimulatorFolder-data-");
        Files.copy(STAGE.resolve(SimulatorFolder.DATA_FILE), onlyData.resolve(SimulatorFolder.DATA_FILE));
        Path noData = Files.createTempDirectory(SCRATCH, "SimulatorFolder-libraries-");
        for (String name : List.of(LibraryFolder.LIBRARY, LibraryFolder.CAMERA_SDK, LibraryFolder.CONVERTER))
            Files.copy(STAGE.resolve(name), noData.resolve(name));
        Object[][] cases = {
            {onlyData, "it lacks " + LibraryFolder.LIBRARY + ", " + LibraryFolder.CAMERA_SDK + ", " + LibraryFolder.CONVERTER},
            {noData, "it lacks " + SimulatorFolder.DATA_FILE},
            {parent, "it lacks " + LibraryFolder.LIBRARY + ", " + LibraryFolder.CAMERA_SDK + ", " + LibraryFolder.CONVERTER
                     + ", " + SimulatorFolder.DATA_FILE},
            {SCRATCH.resolve("no-such-folder"), "no-such-folder is no folder"},
        };
        for (Object[] c : cases) {
            IOException e = assertThrows(IOException.class,
                                         () -> SimulatorFolder.copyToNewFolder((Path) c[0], parent, "copy-"));
            assertTrue(e.getMessage().contains((String) c[1]), e.getMessage());
        }
        assertEquals(Set.of(), names(parent), "no folder made for a refused copy");
        for (Path folder : List.of(noData, SCRATCH.resolve("no-such-folder"))) {
            IOException e = assertThrows(IOException.class, () -> SimulatorFolder.of(folder));
            assertTrue(e.getMessage().contains("no " + SimulatorFolder.DATA_FILE + " in " + folder), e.getMessage());
        }
    }

    /** A change done the wrong way, on a copy set up first. */
    interface Step {
        void on(SimulatorFolder folder) throws Exception;
    }

    private static Arguments misuse(String what, Step setUp, Step change, Class<? extends Exception> refusal,
                                    String message) {
        return Arguments.of(what, setUp, change, refusal, message);
    }

    private static Step dataFile(String text) {
        return folder -> Files.writeString(folder.dataFile(), text);
    }

    static Stream<Arguments> misuses() {
        Step stage = folder -> {};
        Class<IllegalArgumentException> argument = IllegalArgumentException.class;
        return Stream.of(
            misuse("an unknown model", stage, f -> f.selectModel("mono12-4096"), argument,
                   "unknown model 'mono12-4096'; Ymra_cam.json lists [mono12-2048, mono14-1600, mono16-512, "
                   + "color12-p1, color12-p2, color12-p3, color12-p4]"),
            misuse("no model", stage, f -> f.selectModel(null), argument, "unknown model 'null'"),
            misuse("a model of another data file", dataFile("{\"models\": [{\"name\": \"mine\"}]}"),
                   f -> f.selectModel("mono16-512"), argument, "lists [mine]"),
            misuse("an entry point the camera SDK lacks", stage, f -> f.addFault("Kavri_ArmCameraNow", CODE), argument,
                   "the camera SDK has no entry point 'Kavri_ArmCameraNow'"),
            misuse("an entry point of the converter", stage, f -> f.addFault("CONV_BUF_12TO8_EX", CODE, 1), argument,
                   "no entry point 'CONV_BUF_12TO8_EX'"),
            misuse("an entry point in other letters", stage, f -> f.addFaultFrom("kavri_armcamera", CODE, 2), argument,
                   "'kavri_armcamera'; did you mean Kavri_ArmCamera?"),
            misuse("an entry point without its prefix", stage, f -> f.addFault("ArmCamera", CODE), argument,
                   "did you mean Kavri_ArmCamera?"),
            misuse("no entry point", stage, f -> f.addFault(null, CODE), argument, "no entry point 'null'"),
            misuse("call 0", stage, f -> f.addFault("Kavri_ArmCamera", CODE, 0), argument, "nth 0: calls count from 1"),
            misuse("a negative first call", stage, f -> f.addFaultFrom("Kavri_ArmCamera", CODE, -1), argument,
                   "from -1: calls count from 1"),
            misuse("a data file cut short", dataFile("{\"model\": \"mono12-2048\", "), f -> f.setSeed(3),
                   IOException.class, "Ymra_cam.json is not a JSON object"),
            misuse("an empty data file", dataFile(""), f -> f.clearFaults(), IOException.class,
                   "Ymra_cam.json is not a JSON object"),
            misuse("a data file of a list", dataFile("[1, 2]"), f -> f.models(), IOException.class,
                   "Ymra_cam.json is not a JSON object"),
            misuse("a data file with text after it", dataFile("{} {}"), f -> f.setSeed(3), IOException.class,
                   "Ymra_cam.json is not a JSON object"),
            misuse("a simulation that is no object", dataFile("{\"simulation\": [3]}"),
                   f -> f.addFault("Kavri_ArmCamera", CODE), IOException.class,
                   "Ymra_cam.json: \"simulation\" is not an object, so the simulated SDK ignores the file"),
            misuse("faults that are no list", dataFile("{\"simulation\": {\"faults\": {}}}"),
                   f -> f.addFault("Kavri_ArmCamera", CODE), IOException.class, "\"faults\" of \"simulation\" is not a list"),
            misuse("models that are no list", dataFile("{\"models\": {\"name\": \"mono16-512\"}}"),
                   f -> f.selectModel("mono16-512"), IOException.class, "\"models\" is not a list"),
            misuse("a model without a name", dataFile("{\"models\": [{\"name\": \"a\"}, {\"maxWidth\": 512}]}"),
                   f -> f.models(), IOException.class, "model 2 of \"models\" has no \"name\""),
            misuse("a data file removed", f -> Files.delete(f.dataFile()), f -> f.setSeed(3), IOException.class,
                   "no Ymra_cam.json in "));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("misuses")
    void aMisuseIsRefusedByNameAndLeavesTheDataFileAsItWas(String what, Step setUp, Step change,
                                                            Class<? extends Exception> refusal, String message)
        throws Exception {
        SimulatorFolder folder = copy();
        setUp.on(folder);
        Set<String> files = names(folder.path());
        byte[] before = Files.exists(folder.dataFile()) ? Files.readAllBytes(folder.dataFile()) : null;
        Exception e = assertThrows(refusal, () -> change.on(folder));
        assertTrue(e.getMessage().contains(message), "'" + e.getMessage() + "' does not say '" + message + "'");
        assertArrayEquals(before, Files.exists(folder.dataFile()) ? Files.readAllBytes(folder.dataFile()) : null);
        assertEquals(files, names(folder.path()));
    }

    @Test
    void aReadOnlyDataFileOrFolderIsRefusedOrTheChangeWrittenWhole() throws Exception {
        SimulatorFolder folder = copy();
        byte[] before = Files.readAllBytes(folder.dataFile());
        assertTrue(folder.dataFile().toFile().setWritable(false, false));
        assertTrue(folder.path().toFile().setWritable(false, false));
        try {
            if (Files.isWritable(folder.dataFile())) {
                // A user the system lets write anyway (root): the change must arrive whole.
                folder.setSeed(5);
                assertEquals(5, data(folder).getAsJsonObject("simulation").get("seed").getAsLong());
            } else {
                IOException e = assertThrows(IOException.class, () -> folder.setSeed(5));
                assertTrue(e.getMessage().contains(folder.dataFile() + ": read-only"), e.getMessage());
                assertArrayEquals(before, Files.readAllBytes(folder.dataFile()));
                // The folder alone read-only: no file of its own can be written beside the data file.
                assertTrue(folder.dataFile().toFile().setWritable(true, true));
                e = assertThrows(IOException.class, () -> folder.setSeed(5));
                assertTrue(e.getMessage().contains("read-only folder"), e.getMessage());
                assertArrayEquals(before, Files.readAllBytes(folder.dataFile()));
            }
        } finally {
            folder.path().toFile().setWritable(true, true);
            folder.dataFile().toFile().setWritable(true, true);
        }
    }

    @Test
    void theEntryPointsAreTheCameraSdksList() throws Exception {
        String header = Files.readString(Path.of(System.getProperty("vz.vendor.api")));
        // The list macro: its #define line and every line continued with a backslash.
        StringBuilder list = new StringBuilder();
        boolean inList = false;
        for (String line : header.split("\n")) {
            inList |= line.startsWith("#define KAVRI_SDK_ENTRY_POINTS(X)");
            if (!inList) continue;
            list.append(line).append('\n');
            if (!line.endsWith("\\")) break;
        }
        Set<String> names = new LinkedHashSet<>();
        for (Matcher entry = Pattern.compile("X\\((\\w+), \\d+,").matcher(list); entry.find();)
            names.add(entry.group(1));
        Matcher count = Pattern.compile("KAVRI_SDK_ENTRY_POINT_COUNT = (\\d+);").matcher(header);
        assertTrue(count.find());
        assertEquals(Integer.parseInt(count.group(1)), names.size(), "entries read from the list");
        assertEquals(List.copyOf(names), List.copyOf(SimulatorFolder.entryPoints()));
    }

    @Test
    void theSimulatedSdkTakesTheModelAndTheFaultsAtTheNextOpen() throws Exception {
        SimulatorFolder folder = cameraFolder();
        String path = folder.path().toString();
        folder.selectModel("mono16-512");
        folder.addFault("Kavri_ArmCamera", CODE, 2);
        try (Camera camera = Camera.open(path)) {
            assertEquals(512, camera.describe().maxWidth);
            CameraSettings settings = CameraSettings.forFullSensor(camera.describe());
            camera.setUp(settings);  // the first arm
            CameraException e = assertThrows(CameraException.class, () -> camera.setUp(settings));
            assertEquals(CODE, e.code(), "the second arm");
            camera.setUp(settings);
        }
        folder.clearFaults();
        folder.addFault("Kavri_OpenCamera", CODE);
        CameraException e = assertThrows(CameraException.class, () -> Camera.open(path));
        assertEquals(CODE, e.code());
        folder.clearFaults();
        folder.selectModel("color12-p1");
        try (Camera camera = Camera.open(path)) {
            assertTrue(camera.describe().colourSensor);
            assertEquals(1392, camera.describe().maxWidth);
        }
    }

    @Test
    void everySeedIsWrittenAsItIsAndTakenByTheSimulatedSdk() throws Exception {
        SimulatorFolder folder = cameraFolder();
        for (long seed : new long[] {0, -1, Long.MIN_VALUE, Long.MAX_VALUE, 0xFFFFFFFFL + 1}) {
            folder.setSeed(seed);
            assertEquals(seed, data(folder).getAsJsonObject("simulation").get("seed").getAsLong());
            // A data file the simulated SDK cannot use is ignored whole: the model shows that it was read.
            folder.selectModel(seed < 0 ? "mono16-512" : "mono14-1600");
            try (Camera camera = Camera.open(folder.path().toString())) {
                assertEquals(seed < 0 ? 512 : 1600, camera.describe().maxWidth, "seed " + seed);
            }
        }
    }

    @Test
    void aChangeWhileTheCameraIsOpenFromTheFolderIsRefused() throws Exception {
        SimulatorFolder folder = cameraFolder();
        folder.selectModel("mono16-512");
        SimulatorFolder other = copy();
        List<Step> changes = List.of(f -> f.selectModel("color12-p1"), f -> f.setSeed(9),
                                     f -> f.addFault("Kavri_ArmCamera", CODE), f -> f.addFault("Kavri_ArmCamera", CODE, 1),
                                     f -> f.addFaultFrom("Kavri_ArmCamera", CODE, 1), SimulatorFolder::clearFaults);
        byte[] before = Files.readAllBytes(folder.dataFile());
        try (Camera camera = Camera.open(folder.path().toString())) {
            for (Step change : changes) {
                IllegalStateException e = assertThrows(IllegalStateException.class, () -> change.on(folder));
                assertTrue(e.getMessage().contains("a camera is open from " + folder.path()), e.getMessage());
                assertTrue(e.getMessage().endsWith("close the camera first"), e.getMessage());
                change.on(other);  // another folder's data file is no concern of the open camera
            }
            assertEquals(512, camera.describe().maxWidth);
            assertTrue(folder.models().contains("color12-p1"), "reading is no change");
        }
        assertArrayEquals(before, Files.readAllBytes(folder.dataFile()));
        folder.selectModel("color12-p1");
        try (Camera camera = Camera.open(folder.path().toString())) {
            assertEquals(1392, camera.describe().maxWidth);
        }
    }
}
