import { Link, useParams } from '@tanstack/react-router';

export function ProjectUnavailablePage() {
  const { projectId } = useParams({ strict: false }) as { projectId?: string };
  return (
    <main className="mx-auto flex max-w-xl flex-col gap-3 p-8">
      <h1 className="text-2xl font-semibold">Project unavailable</h1>
      <p className="text-muted-foreground">{`This workspace does not support projects yet. Project reference: ${projectId ?? ''}`}</p>
      <Link to="/list" className="text-primary underline underline-offset-4">
        Open your task list
      </Link>
    </main>
  );
}
