import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonParser;

import org.junit.jupiter.api.Test;

import vizodozu.camera.SimulatorFolder;

/**
 * InitCamera on a real JVM with -Xcheck:jni. Each case runs DescribeCamera in
 * a JVM of its own against a private copy of the product folder: a JVM binds
 * a class's native methods to one library file only.
 */
class InitCameraTest {
    private static final Path STAGE = Path.of(System.getProperty("vz.stage"));
    private static final Path CLIENT_JAR = Path.of(System.getProperty("vz.client.jar"));

    record Run(int exitCode, String out, String err) {}

    private static Path copyOfStage(String... without) throws IOException {
        Path folder = SimulatorFolder.copyToNewFolder(STAGE, Path.of(System.getProperty("vz.scratch")), "JavaStage-").path();
        for (String file : without) Files.delete(folder.resolve(file));
        return folder;
    }

    private static Run describe(Path folder) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(List.of("-Xcheck:jni", "-XX:-UsePerfData", "-cp", CLIENT_JAR.toString(), "DescribeCamera",
                               folder.toString()));
        Process process = new ProcessBuilder(command).start();
        byte[] out = process.getInputStream().readAllBytes();
        byte[] err = process.getErrorStream().readAllBytes();
        assertTrue(process.waitFor(60, TimeUnit.SECONDS), "DescribeCamera did not finish");
        return new Run(process.exitValue(), new String(out, StandardCharsets.UTF_8),
                       new String(err, StandardCharsets.UTF_8));
    }

    private static void assertCleanJni(Run run) {
        String all = run.out() + run.err();
        assertFalse(all.contains("WARNING in native method"), all);
        assertFalse(all.contains("FATAL ERROR in native method"), all);
    }

    @Test
    void describesTheSimulatedCamera() throws Exception {
        Run run = describe(copyOfStage());
        assertCleanJni(run);
        assertEquals(0, run.exitCode(), run.out() + run.err());
        assertTrue(run.out().contains("result code                  0"), run.out());
        assertTrue(run.out().contains("maximum width                2048"), run.out());
        assertTrue(run.out().contains("minimum cooling setpoint     -30"), run.out());
        assertTrue(run.out().contains("bit depth                    12"), run.out());
    }

    @Test
    void folderWithoutCameraSdkReportsTheLoadError() throws Exception {
        Path folder = copyOfStage("Ymra_cam.dll");
        Run run = describe(folder);
        assertCleanJni(run);
        assertEquals(1, run.exitCode());
        assertTrue(run.out().contains("result code                  126"), run.out());
        assertTrue(run.err().contains("[JNI camera initialization] Can not load Ymra_cam.dll: 7e"), run.err());
        for (String line : run.out().split("\n")) {
            if (!line.startsWith("result code") && !line.startsWith("camera type"))
                assertTrue(line.trim().endsWith(" 0"), line);
        }
    }

    @Test
    void opensEveryCameraModelOfTheDataFile() throws Exception {
        JsonArray models = JsonParser.parseString(Files.readString(STAGE.resolve(SimulatorFolder.DATA_FILE)))
            .getAsJsonObject().getAsJsonArray("models");
        for (JsonElement model : models) {
            String name = model.getAsJsonObject().get("name").getAsString();
            int maxWidth = model.getAsJsonObject().get("maxWidth").getAsInt();
            // The data file beside the simulated SDK names the camera it plays.
            SimulatorFolder folder = SimulatorFolder.of(copyOfStage());
            folder.selectModel(name);
            Run run = describe(folder.path());
            assertCleanJni(run);
            assertEquals(0, run.exitCode(), name + ": " + run.out() + run.err());
            assertTrue(run.out().contains(String.format("%-28s %s%n", "maximum width", maxWidth)), name + ": " + run.out());
        }
        assertTrue(models.size() >= 4, "models found in the data file: " + models.size());
    }

    @Test
    void nativeMethodsAreDeclaredAsTheLibraryExportsThem() throws Exception {
        // Loading and calling from this JVM checks the JNI names and signatures.
        Path folder = copyOfStage();
        VedivuduZuduro_.loadFrom(folder.toString());
        VedivuduZuduro_ camera = new VedivuduZuduro_();
        assertEquals(0x000A0001, camera.StopCOC(), "no camera SDK bound before InitCamera");
        assertArrayEquals(new int[32], camera.QryCamRam());
        int[] description = camera.InitCamera();
        assertEquals(0, description[0]);
        assertEquals(2048, description[1]);
        assertEquals(new File(folder.toString()).exists(), true);
    }
}
